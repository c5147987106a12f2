// First-run demo data: a few groups, contacts and two weeks of messages so that the
// dashboard has something to show. Every record carries `demo: 1` and the screens
// label it; one click in the settings (removeDemoData) takes all of it away again,
// and a flag keeps it from coming back.

const DEMO_GROUPS = [
  { fa: 'مشتریان ویژه', en: 'VIP customers' },
  { fa: 'همکاران', en: 'Colleagues' },
];

const DEMO_CONTACTS = [
  ['نمونه: سارا احمدی', '09120000001', [0]],
  ['نمونه: علی رضایی', '09120000002', [0]],
  ['نمونه: مریم کریمی', '09120000003', [1]],
  ['نمونه: رضا محمدی', '09120000004', [0, 1]],
  ['Demo: Hannah Berg', '+4915100000005', [1]],
  ['نمونه: نرگس حسینی', '09120000006', []],
];

const DEMO_TEXTS = [
  'سفارش شما آماده تحویل است.',
  'یادآوری: نوبت شما فردا ساعت ۱۰ است.',
  'Your order has shipped.',
  'تخفیف ویژهٔ آخر هفته برای مشتریان ویژه.',
];

const DAY = 24 * 60 * 60 * 1000;

function dayStart(time) {
  const d = new Date(time);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

// A small fixed-seed generator, so that the demo looks the same on every machine.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Writes the demo records when the store has never held anything, all in one
// transaction. Resolves null when nothing is added, else {records, written}: the
// records as soon as they are handed to the store (what it holds once `written`
// resolves), so the first screen need not wait for the commit. `fresh`: nothing was
// written since the start (see db.fillOnce).
export function seedDemo(db, { now = Date.now(), fresh = false } = {}) {
  return db.fillOnce('demoSeeded', () => demoRecords(now), { fresh });
}

// The demo records with their keys (1, 2, ... in each store), so that contacts can
// name their groups and messages their contacts before anything is stored.
export function demoRecords(now) {
  const created = Date.now();
  const groups = DEMO_GROUPS.map((g, i) => ({ id: i + 1, name: g.fa, nameEn: g.en, createdAt: created, demo: 1 }));
  const contacts = DEMO_CONTACTS.map(([name, phone, members], i) => ({
    id: i + 1, name, phone, groupIds: members.map((g) => groups[g].id), note: '', createdAt: created, updatedAt: created, demo: 1,
  }));
  const random = generator(20240321);
  const messages = [];
  for (let day = 13; day >= 0; day -= 1) {
    const count = 1 + Math.floor(random() * 5);
    for (let n = 0; n < count; n += 1) {
      const contact = contacts[Math.floor(random() * contacts.length)];
      const roll = random();
      const status = roll < 0.75 ? 'delivered' : roll < 0.85 ? 'sent' : 'failed';
      // Spread over the day, but never into the future.
      const createdAt = Math.min(now, dayStart(now) - day * DAY + Math.floor(random() * 20 * 60 * 60 * 1000));
      messages.push({
        id: messages.length + 1,
        phone: contact.phone,
        name: contact.name,
        contactId: contact.id,
        text: DEMO_TEXTS[Math.floor(random() * DEMO_TEXTS.length)],
        status,
        error: status === 'failed' ? 'rejected' : '',
        gatewayId: `demo-${day}-${n}`,
        clientRef: `demo-${day}-${n}`,
        createdAt,
        sentAt: createdAt,
        demo: 1,
      });
    }
  }
  return { groups, contacts, messages };
}

window.Quorin = window.Quorin || {};
window.Quorin.seed = { seedDemo };
