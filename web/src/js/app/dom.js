// A few DOM helpers: h() builds elements, toast() shows a short notice.

export function h(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value == null || value === false) continue;
    if (key === 'class') element.className = value;
    else if (key === 'dataset') Object.assign(element.dataset, value);
    else if (key.startsWith('on')) element.addEventListener(key.slice(2).toLowerCase(), value);
    else if (key in element && key !== 'list' && key !== 'form') element[key] = value;
    else element.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children.flat(Infinity)) {
    if (child == null || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

export function toast(text, kind = 'info') {
  const area = document.getElementById('toasts');
  if (!area) return;
  const note = h('div', { class: `toast ${kind}`, role: kind === 'error' ? 'alert' : 'status' }, text);
  area.append(note);
  setTimeout(() => note.remove(), kind === 'error' ? 9000 : 4000);
}

export function field(label, input, hint = '') {
  return h('label', { class: 'field' }, h('span', { class: 'label' }, label), input, hint ? h('small', {}, hint) : null);
}

// Text of the user's own (a name, a file name) set into a sentence of the interface
// keeps its own direction and leaves the sentence's order alone.
export const isolate = (text) => `\u2068${text ?? ''}\u2069`;

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

// Keeps Tab and Shift+Tab inside a modal dialog of the page.
export function trapFocus(dialog) {
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab') return;
    const stops = [...dialog.querySelectorAll(FOCUSABLE)].filter((e) => !e.hidden);
    if (!stops.length) return;
    const first = stops[0];
    const last = stops[stops.length - 1];
    const at = document.activeElement;
    if (event.shiftKey && (at === first || !dialog.contains(at))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === last || !dialog.contains(at))) {
      event.preventDefault();
      first.focus();
    }
  });
}

// Asks a yes/no question in a dialog of the page, in the interface's language and
// direction; resolves true for `yes`. Enter answers yes (unless the focus is on the
// other button), Escape and the other button answer no. `text` is a text or a list
// of texts and nodes.
export function ask(text, yes, no, { details = [] } = {}) {
  return choose(text, [{ id: 'ask-yes', label: yes, value: true }, { id: 'ask-no', label: no, value: false }], { details });
}

// The same dialog with one button per choice ({id, label, value}); resolves the
// chosen value. The first choice is the default (Enter, unless the focus is on another
// button); Escape answers the last.
export function choose(text, choices, { details = [] } = {}) {
  return new Promise((resolve) => {
    const buttons = choices.map((choice, index) =>
      h('button', { id: choice.id, type: 'button', class: index ? 'ghost' : null, onclick: () => finish(choice.value) }, choice.label));
    const dialog = h('dialog', { id: 'ask', class: 'modal', role: 'alertdialog', 'aria-modal': 'true', 'aria-labelledby': 'ask-text' },
      h('p', { id: 'ask-text' }, text),
      details.length ? h('ul', { class: 'ask-details' }, details.map((line) => h('li', {}, line))) : null,
      h('div', { class: 'inline center wrap' }, buttons));
    let answer = choices.at(-1).value;
    function finish(value) {
      answer = value;
      dialog.close();
    }
    dialog.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || buttons.slice(1).includes(event.target)) return;
      event.preventDefault();
      finish(choices[0].value);
    });
    trapFocus(dialog);
    dialog.addEventListener('close', () => {
      dialog.remove();
      resolve(answer);
    });
    document.body.append(dialog);
    dialog.showModal();
    buttons[0].focus();
  });
}
