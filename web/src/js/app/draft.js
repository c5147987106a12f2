// The compose draft.
// What the compose form holds (recipients, ticked groups, text) is kept as it is
// typed, so that it survives leaving the screen, a reload and a restart. It lives in
// the page's local storage (written at once, also while the page goes away), under a
// name that no setting of the shell uses, and is cleared once its messages are
// stored for sending.
const DRAFT_KEY = 'quorin.composeDraft';
const DRAFT_DELAY = 300;
let draftTimer = null;
let sentDraft = null; // the form as it was sent, not a draft any more

function loadDraft() {
  try {
    const draft = JSON.parse(localStorage.getItem(DRAFT_KEY) ?? 'null');
    return draft && typeof draft === 'object' ? draft : null;
  } catch {
    return null;
  }
}

function readDraft(form) {
  return {
    to: form.querySelector('#compose-to').value,
    text: form.querySelector('#compose-text').value,
    groupIds: [...form.querySelectorAll('.compose-group:checked')].map((box) => Number(box.value)),
  };
}

function fillDraft(form, draft) {
  form.querySelector('#compose-to').value = typeof draft.to === 'string' ? draft.to : '';
  form.querySelector('#compose-text').value = typeof draft.text === 'string' ? draft.text : '';
  const ticked = new Set(Array.isArray(draft.groupIds) ? draft.groupIds : []);
  form.querySelectorAll('.compose-group').forEach((box) => { box.checked = ticked.has(Number(box.value)); });
}

function keepDraft() {
  clearTimeout(draftTimer);
  draftTimer = setTimeout(saveDraft, DRAFT_DELAY);
}

// Writes what the compose form holds now, if the form is shown.
function saveDraft() {
  clearTimeout(draftTimer);
  draftTimer = null;
  const form = document.getElementById('compose-form');
  if (!form) return;
  const draft = readDraft(form);
  if (JSON.stringify(draft) === sentDraft) return;
  sentDraft = null;
  try {
    if (!draft.to.trim() && !draft.text.trim() && !draft.groupIds.length) localStorage.removeItem(DRAFT_KEY);
    else localStorage.setItem(DRAFT_KEY, JSON.stringify(draft));
  } catch (error) {
    console.warn('draft not kept', error);
  }
}

function clearDraft(form) {
  clearTimeout(draftTimer);
  draftTimer = null;
  sentDraft = JSON.stringify(readDraft(form));
  localStorage.removeItem(DRAFT_KEY);
}

export { loadDraft, fillDraft, keepDraft, saveDraft, clearDraft };
