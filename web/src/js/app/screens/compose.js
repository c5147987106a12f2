// The compose screen: recipients, groups, templates, the part counter, and the check
// before a run is started.
import { h, toast, field, ask } from '../dom.js';
import { t, plural } from '../i18n.js';
import { normalizePhone, splitPhoneList } from '../../shared/phone.js';
import { db, sms, run, setting } from '../context.js';
import { show } from '../nav.js';
import { keepDraft, loadDraft, fillDraft, clearDraft, saveDraft } from '../draft.js';
import { loadTemplates, saveTemplate, loadOptOut } from '../lists.js';
import { renderRun, runMessages } from '../sending.js';

const fillTemplate = (text, recipient) => text.replace(/\{name\}/g, recipient.name || '');
let composing = false; // the form is being checked or its messages stored

async function draw() {
  const [groups, templates] = await Promise.all([db.listGroups(), loadTemplates()]);
  const text = h('textarea', { id: 'compose-text', rows: 6, dir: 'auto', oninput: updateCounter });
  const counter = h('p', { id: 'compose-counter', class: 'counter', 'aria-live': 'polite' });
  function updateCounter() {
    const count = sms.countParts(text.value);
    const limit = sms.LIMITS[count.encoding];
    counter.replaceChildren(...counterParts(count, limit));
    counter.title = count.encoding;
    counter.dataset.parts = String(count.parts);
    counter.dataset.encoding = count.encoding;
    counter.classList.toggle('over', count.parts > sms.MAX_PARTS);
  }
  updateCounter();
  const templatePick = h('select', { id: 'template-pick', onchange: () => {
    const chosen = templates[Number(templatePick.value)];
    if (chosen) {
      text.value = chosen.text;
      updateCounter();
      keepDraft();
    }
  } }, h('option', { value: '' }, t('templateChoose')), templates.map((tpl, i) => h('option', { value: String(i), dir: 'auto' }, tpl.name)));
  const templateName = h('input', { id: 'template-name', dir: 'auto', placeholder: t('templateName') });
  const form = h('form', { class: 'compose card form', id: 'compose-form', onsubmit: (e) => { e.preventDefault(); sendFromForm(); } },
    field(t('to'), h('textarea', { id: 'compose-to', rows: 2, dir: 'ltr' }), t('toHint')),
    groups.length ? h('div', { class: 'checks' }, h('span', { class: 'label' }, t('orGroups')),
      groups.map((g) => h('label', { dir: 'auto' }, h('input', { type: 'checkbox', class: 'compose-group', value: String(g.id) }), g.name))) : null,
    h('div', { class: 'inline wrap templates' }, templatePick, templateName,
      h('button', { id: 'template-save', type: 'button', class: 'ghost small', onclick: async () => {
        if (!templateName.value.trim() || !text.value.trim()) return;
        await saveTemplate(templateName.value, text.value);
        toast(t('templateSaved', { name: templateName.value.trim() }));
        await show('compose', { focus: false });
      } }, t('templateSave'))),
    field(t('text'), text, t('templateHint')), counter,
    h('ul', { id: 'compose-errors', class: 'error', role: 'alert' }),
    h('p', { id: 'compose-optout', class: 'warn', hidden: true }),
    h('div', { class: 'inline' }, h('button', { id: 'compose-send', type: 'submit' }, t('send'))),
    h('div', { id: 'send-progress', class: 'progress', hidden: true },
      h('progress', { id: 'send-bar', max: 1, value: 0 }), h('span', { id: 'send-label', 'aria-live': 'polite' }),
      h('button', { id: 'send-stop', type: 'button', class: 'ghost small', onclick: () => { run.stop = true; } }, t('stop'))),
    h('div', { id: 'send-result', role: 'status' }));
  form.addEventListener('input', keepDraft);
  form.addEventListener('change', keepDraft);
  const draft = loadDraft();
  if (draft) fillDraft(form, draft);
  updateCounter();
  return { node: form, attached: renderRun };
}

// The counter's pieces, each number kept beside its word (isolated, so that a
// right-to-left line does not pull them apart): characters as seen, units when they
// differ, parts, what is left in the last part, and what a part holds in plain words.
export function counterParts(count, limit) {
  const piece = (text, kind) => h('span', { class: `count-${kind}` }, text);
  const pieces = [piece(plural('counterChars', count.characters), 'chars')];
  if (count.units !== count.characters) pieces.push(piece(plural('counterUnits', count.units), 'units'));
  pieces.push(piece(plural('counterParts', count.parts), 'parts'), piece(t('counterLeft', { n: count.remaining }), 'left'));
  const joined = pieces.flatMap((p, i) => (i ? [' · ', p] : [p]));
  const rule = t(count.encoding === 'GSM-7' ? 'counterLatin' : 'counterWide', { single: limit.single, multi: limit.multi });
  return [...joined, h('br'), h('span', { class: 'count-rule' }, rule)];
}

// Checks the form; returns {errors, recipients, text, count, optedOut}. Numbers on the
// opt-out list are left out (and counted).
export async function validateCompose(toText, groupIds, text) {
  const errors = [];
  const bad = [];
  const recipients = new Map();
  const optOut = await loadOptOut();
  const optedOut = new Set();
  const add = (phone, recipient) => {
    if (optOut.has(phone)) optedOut.add(phone);
    else if (!recipients.has(phone)) recipients.set(phone, recipient);
  };
  for (const entry of splitPhoneList(toText)) {
    const phone = normalizePhone(entry);
    if (!phone) {
      bad.push(entry);
      continue;
    }
    const contact = await db.findContactByPhone(phone);
    add(phone, { phone, name: contact?.name ?? '', contactId: contact?.id });
  }
  for (const contact of await db.contactsInGroups(groupIds)) add(contact.phone, { phone: contact.phone, name: contact.name, contactId: contact.id });
  if (bad.length) errors.push(t('errBadNumbers', { list: bad.join('، ') }));
  if (!recipients.size && !bad.length) errors.push(optedOut.size ? t('errAllOptedOut') : t('errNoRecipients'));
  const longest = [...recipients.values()].reduce((best, r) => (fillTemplate(text, r).length > best.length ? fillTemplate(text, r) : best), text);
  const count = sms.countParts(longest);
  if (!text.trim()) errors.push(t('errEmptyText'));
  else if (count.parts > sms.MAX_PARTS) errors.push(t('errTooLong', { max: sms.MAX_PARTS }));
  if (!setting('smsApiKey')) errors.push(t('errNoKey'));
  return { errors, recipients: [...recipients.values()], text, count, optedOut: optedOut.size };
}

// The guard is taken before anything is awaited, so a second click (or Enter) while
// the first is still checking the form does nothing.
async function sendFromForm() {
  if (composing || run.active) return;
  composing = true;
  try {
    const form = document.getElementById('compose-form');
    run.lines = null;
    form.querySelector('#send-result').replaceChildren();
    const groupIds = [...form.querySelectorAll('.compose-group:checked')].map((box) => Number(box.value));
    const check = await validateCompose(form.querySelector('#compose-to').value, groupIds, form.querySelector('#compose-text').value);
    form.querySelector('#compose-errors').replaceChildren(...check.errors.map((e) => h('li', {}, e)));
    const optout = form.querySelector('#compose-optout');
    optout.hidden = !check.optedOut;
    optout.textContent = check.optedOut ? t('optedOutLeft', { n: check.optedOut }) : '';
    if (check.errors.length) return;
    const parts = check.recipients.reduce((n, r) => n + sms.countParts(fillTemplate(check.text, r)).parts, 0);
    const question = t('confirmRun', { n: check.recipients.length, parts: check.count.parts, total: parts });
    if (!(await ask(question, t('send'), t('cancel'), { details: check.optedOut ? [t('optedOutLeft', { n: check.optedOut })] : [] }))) return;
    const records = await db.addMessages(check.recipients.map((r) => {
      const text = fillTemplate(check.text, r);
      const count = sms.countParts(text);
      return { phone: r.phone, name: r.name, contactId: r.contactId, text, parts: count.parts, encoding: count.encoding };
    }));
    clearDraft(form);
    composing = false;
    await runMessages(records);
  } finally {
    composing = false;
  }
}

export const composeScreen = { draw, leave: saveDraft };
