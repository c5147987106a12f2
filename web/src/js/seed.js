// First-run demo data: a few groups, contacts and two weeks of messages so that the
// dashboard has something to show. Every record carries `demo: true` and the screens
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

// A small fixed-seed generator, so that the demo looks the same on every machine.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

export async function seedDemo(db, { now = Date.now() } = {}) {
  if (await db.getMeta('demoSeeded')) return false;
  if (!(await db.isEmpty())) {
    await db.setMeta('demoSeeded', 'skipped');
    return false;
  }
  const groupIds = [];
  for (const group of DEMO_GROUPS) groupIds.push(await db.addGroup(group.fa, { demo: true, nameEn: group.en }));
  const contacts = [];
  for (const [name, phone, groups] of DEMO_CONTACTS) {
    const id = await db.saveContact({ name, phone, groupIds: groups.map((g) => groupIds[g]), demo: true });
    contacts.push({ id, name, phone });
  }
  const random = generator(20240321);
  for (let day = 13; day >= 0; day -= 1) {
    const count = 1 + Math.floor(random() * 5);
    for (let n = 0; n < count; n += 1) {
      const contact = contacts[Math.floor(random() * contacts.length)];
      const roll = random();
      const status = roll < 0.75 ? 'delivered' : roll < 0.85 ? 'sent' : 'failed';
      const createdAt = now - day * DAY - Math.floor(random() * 8 * 60 * 60 * 1000);
      await db.addMessage({
        phone: contact.phone,
        name: contact.name,
        contactId: contact.id,
        text: DEMO_TEXTS[Math.floor(random() * DEMO_TEXTS.length)],
        status,
        error: status === 'failed' ? 'rejected' : '',
        gatewayId: `demo-${day}-${n}`,
        createdAt,
        sentAt: createdAt,
        demo: true,
      });
    }
  }
  await db.setMeta('demoSeeded', 'yes');
  return true;
}

window.Quorin = window.Quorin || {};
window.Quorin.seed = { seedDemo };
