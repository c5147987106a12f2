// The contacts screen: the list with search and group filter, the contact form,
// groups, and what is done to several ticked contacts at once.
import { h, toast, field, ask, isolate } from '../dom.js';
import { t } from '../i18n.js';
import { normalizeSearch } from '../../shared/search.js';
import { db, demoTag } from '../context.js';
import { show } from '../nav.js';
import { exportButtons } from '../data-export.js';
import { importCsv, dbErrorText } from '../contact-import.js';

let editing = null; // the contact in the form, null for a new one

async function draw() {
  const [contacts, groups] = await Promise.all([db.listContacts(), db.listGroups()]);
  const groupName = new Map(groups.map((g) => [g.id, g.name]));
  const search = h('input', { id: 'contact-search', type: 'search', dir: 'auto', placeholder: t('search'), oninput: filter });
  const groupFilter = h('select', { id: 'group-filter', onchange: filter },
    h('option', { value: '' }, t('allGroups')), groups.map((g) => h('option', { value: String(g.id), dir: 'auto' }, g.name)));
  const csvInput = h('input', { id: 'csv-input', type: 'file', accept: '.csv,text/csv', hidden: true, onchange: () => importCsv(csvInput) });
  const body = h('tbody');
  const rows = contacts.map((c) => {
    const row = h('tr', { dataset: { id: String(c.id) } },
      h('td', { class: 'pick' }, h('input', { type: 'checkbox', class: 'contact-select', value: String(c.id), 'aria-label': c.name, onchange: updateBulk })),
      h('td', {}, h('span', { dir: 'auto' }, c.name), ' ', demoTag(c), c.note ? h('small', { class: 'note', dir: 'auto' }, c.note) : null),
      h('td', { class: 'phone', dir: 'ltr' }, c.phone),
      h('td', {}, (c.groupIds ?? []).map((id) => groupName.get(id)).filter(Boolean).map((n) => h('span', { class: 'tag', dir: 'auto' }, n))),
      h('td', { class: 'row-actions' },
        h('button', { class: 'ghost small edit', onclick: () => editContact(c) }, t('edit')),
        h('button', { class: 'ghost small danger delete', onclick: () => removeContact(c) }, t('delete'))));
    row.searchText = normalizeSearch(`${c.name} ${c.phone} ${c.note ?? ''}`);
    row.groupIds = c.groupIds ?? [];
    return row;
  });
  body.append(...rows);
  function filter() {
    const needle = normalizeSearch(search.value);
    const group = Number(groupFilter.value);
    for (const row of rows) row.hidden = !(row.searchText.includes(needle) && (!group || row.groupIds.includes(group)));
    updateBulk();
  }

  // Contacts ticked in the list (those hidden by the filter do not count) are put
  // into a group, taken out of one or deleted together.
  const selectAll = h('input', { id: 'select-all', type: 'checkbox', 'aria-label': t('selectAll'), onchange: () => {
    for (const row of rows) if (!row.hidden) row.querySelector('.contact-select').checked = selectAll.checked;
    updateBulk();
  } });
  const bulkCount = h('span', { id: 'bulk-count' });
  const bulkGroup = h('select', { id: 'bulk-group', 'aria-label': t('groups') }, groups.map((g) => h('option', { value: String(g.id), dir: 'auto' }, g.name)));
  const bulkBar = h('div', { id: 'bulk-bar', class: 'toolbar bulk', hidden: true }, bulkCount,
    groups.length ? [bulkGroup,
      h('button', { id: 'bulk-add-group', type: 'button', class: 'ghost small', onclick: () => changeGroup(picked(), Number(bulkGroup.value), true) }, t('bulkAddGroup')),
      h('button', { id: 'bulk-remove-group', type: 'button', class: 'ghost small', onclick: () => changeGroup(picked(), Number(bulkGroup.value), false) }, t('bulkRemoveGroup'))] : null,
    h('button', { id: 'bulk-delete', type: 'button', class: 'ghost small danger', onclick: () => removeContacts(picked()) }, t('bulkDelete')));
  function picked() {
    const ids = new Set(rows.filter((row) => !row.hidden && row.querySelector('.contact-select').checked).map((row) => Number(row.dataset.id)));
    return contacts.filter((c) => ids.has(c.id));
  }
  function updateBulk() {
    const n = picked().length;
    bulkBar.hidden = n === 0;
    bulkCount.textContent = t('selected', { n });
    const visible = rows.filter((row) => !row.hidden);
    selectAll.checked = n > 0 && n === visible.length;
  }
  const csvGroup = h('select', { id: 'csv-group', 'aria-label': t('importIntoGroup') },
    h('option', { value: '' }, t('importNoGroup')), groups.map((g) => h('option', { value: String(g.id), dir: 'auto' }, g.name)));

  const groupInput = h('input', { id: 'group-name', dir: 'auto', placeholder: t('groupName') });
  return h('div', { class: 'contacts' },
    h('div', { class: 'toolbar' }, search, groupFilter,
      h('button', { id: 'contact-new', onclick: () => editContact(null) }, t('newContact')),
      h('button', { id: 'csv-import', class: 'ghost', onclick: () => csvInput.click() }, t('importCsv')), csvInput, csvGroup,
      h('label', { class: 'check' }, h('input', { id: 'csv-update', type: 'checkbox' }), t('importUpdate'))),
    h('div', { id: 'import-report', class: 'report', hidden: true }),
    contactForm(groups),
    bulkBar,
    h('div', { class: 'card groups' }, h('h2', {}, t('groups')),
      h('div', { class: 'chips' }, groups.map((g) => h('span', { class: 'chip', dataset: { group: String(g.id) } }, h('span', { dir: 'auto' }, g.name), ' ', demoTag(g),
        h('button', { class: 'chip-remove', title: t('delete'), 'aria-label': `${t('delete')} ${g.name}`, onclick: () => removeGroup(g) }, '×')))),
      h('div', { class: 'inline' }, groupInput, h('button', { id: 'group-add', class: 'ghost', onclick: async () => {
        if (!groupInput.value.trim()) return;
        await db.addGroup(groupInput.value);
        await show('contacts', { focus: false });
        document.getElementById('group-name')?.focus();
      } }, t('addGroup')))),
    h('div', { class: 'card table-box' },
      contacts.length ? h('table', { id: 'contacts-table', class: 'table', tabindex: '-1', 'aria-label': t('contacts') },
        h('thead', {}, h('tr', {}, h('th', { class: 'pick' }, selectAll), h('th', {}, t('name')), h('th', {}, t('phone')), h('th', {}, t('groups')), h('th', {}, t('actions')))), body)
        : h('p', { class: 'empty' }, t('noContacts'))),
    exportButtons('contacts'));
}

async function removeGroup(group) {
  const members = (await db.contactsInGroups([group.id])).length;
  if (!(await ask(t('confirmDeleteGroup', { name: isolate(group.name), n: members }), t('delete'), t('cancel')))) return;
  await db.deleteGroup(group.id);
  await show('contacts');
}

function contactForm(groups) {
  return h('form', { id: 'contact-form', class: 'card form', hidden: true, onsubmit: saveContactForm },
    h('h2', { id: 'contact-form-title' }),
    field(t('name'), h('input', { id: 'contact-name', name: 'name', dir: 'auto', autocomplete: 'off' })),
    field(t('phone'), h('input', { id: 'contact-phone', name: 'phone', dir: 'ltr', inputmode: 'tel', autocomplete: 'off' })),
    field(t('note'), h('input', { id: 'contact-note', name: 'note', dir: 'auto', autocomplete: 'off' })),
    h('div', { class: 'checks' }, groups.map((g) => h('label', { dir: 'auto' }, h('input', { type: 'checkbox', class: 'contact-group', value: String(g.id) }), g.name))),
    h('p', { id: 'contact-error', class: 'error', role: 'alert' }),
    h('div', { class: 'inline' }, h('button', { id: 'contact-save', type: 'submit' }, t('save')),
      h('button', { type: 'button', class: 'ghost', onclick: () => { document.getElementById('contact-form').hidden = true; } }, t('cancel'))));
}

function editContact(contact) {
  editing = contact;
  const form = document.getElementById('contact-form');
  form.hidden = false;
  form.querySelector('#contact-form-title').textContent = contact ? t('editContact') : t('newContact');
  form.querySelector('#contact-name').value = contact?.name ?? '';
  form.querySelector('#contact-phone').value = contact?.phone ?? '';
  form.querySelector('#contact-note').value = contact?.note ?? '';
  form.querySelector('#contact-error').textContent = '';
  form.querySelectorAll('.contact-group').forEach((box) => { box.checked = (contact?.groupIds ?? []).includes(Number(box.value)); });
  form.querySelector('#contact-name').focus();
}

async function saveContactForm(event) {
  event.preventDefault();
  const form = event.currentTarget;
  const input = {
    id: editing?.id,
    name: form.querySelector('#contact-name').value,
    phone: form.querySelector('#contact-phone').value,
    groupIds: [...form.querySelectorAll('.contact-group:checked')].map((box) => Number(box.value)),
    note: form.querySelector('#contact-note').value,
  };
  try {
    const id = await db.saveContact(input);
    editing = null;
    await show('contacts', { focus: false });
    focusContactRow(id);
  } catch (error) {
    form.querySelector('#contact-error').textContent = dbErrorText(error, input.phone);
  }
}

// Puts the contacts into the group (or takes them out of it).
async function changeGroup(contacts, groupId, add) {
  if (!contacts.length || !groupId) return;
  for (const c of contacts) {
    const ids = new Set(c.groupIds ?? []);
    if (add) ids.add(groupId);
    else ids.delete(groupId);
    await db.saveContact({ ...c, groupIds: [...ids] });
  }
  toast(t(add ? 'bulkAdded' : 'bulkRemoved', { n: contacts.length }));
  await show('contacts', { focus: false });
  document.getElementById('contacts-table')?.focus();
}

async function removeContacts(contacts) {
  if (!contacts.length) return;
  if (!(await ask(t('confirmDeleteMany', { n: contacts.length }), t('delete'), t('cancel'),
    { details: contacts.slice(0, 5).map((c) => `${c.name} (${c.phone})`).concat(contacts.length > 5 ? ['…'] : []) }))) return;
  for (const c of contacts) await db.deleteContact(c.id);
  toast(t('bulkDeleted', { n: contacts.length }));
  await show('contacts', { focus: false });
  document.getElementById('contacts-table')?.focus();
}

async function removeContact(contact) {
  if (!(await ask(t('confirmDelete', { name: isolate(contact.name) }), t('delete'), t('cancel')))) return;
  const next = document.querySelector(`#contacts-table tr[data-id="${contact.id}"]`)?.nextElementSibling?.dataset.id;
  await db.deleteContact(contact.id);
  await show('contacts', { focus: false });
  focusContactRow(next);
}

// After a save or a delete the focus stays in the list: on the saved contact's row, the
// row after a deleted one, or else the list itself.
function focusContactRow(id) {
  const row = id ? document.querySelector(`#contacts-table tr[data-id="${id}"]`) : null;
  const target = row?.querySelector('.edit') ?? document.getElementById('contacts-table') ?? document.getElementById('contact-new');
  target?.focus();
  row?.scrollIntoView({ block: 'nearest' });
}

export const contactsScreen = { draw };
