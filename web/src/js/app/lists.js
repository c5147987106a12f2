// Lists the desk keeps in the store's meta entries.
import { db } from './context.js';

// Message templates and the opt-out list.
async function loadTemplates() {
  const list = await db.getMeta('templates');
  return Array.isArray(list) ? list : [];
}

async function saveTemplate(name, text) {
  const list = (await loadTemplates()).filter((tpl) => tpl.name !== name.trim());
  list.push({ name: name.trim(), text });
  await db.setMeta('templates', list);
}

async function loadOptOut() {
  const list = await db.getMeta('optOut');
  return new Set(Array.isArray(list) ? list : []);
}

export { loadTemplates, saveTemplate, loadOptOut };
