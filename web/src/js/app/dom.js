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

// Asks a yes/no question in a dialog of the page; resolves true for `yes`. Escape or
// the other button answer no.
export function ask(text, yes, no, { details = [] } = {}) {
  return new Promise((resolve) => {
    const dialog = h('dialog', { id: 'ask', class: 'modal', 'aria-labelledby': 'ask-text' },
      h('p', { id: 'ask-text', dir: 'auto' }, text),
      details.length ? h('ul', { class: 'ask-details' }, details.map((line) => h('li', { dir: 'auto' }, line))) : null,
      h('div', { class: 'inline center' },
        h('button', { id: 'ask-yes', type: 'button', onclick: () => finish(true) }, yes),
        h('button', { id: 'ask-no', type: 'button', class: 'ghost', onclick: () => finish(false) }, no)));
    let answer = false;
    function finish(value) {
      answer = value;
      dialog.close();
    }
    dialog.addEventListener('close', () => {
      dialog.remove();
      resolve(answer);
    });
    document.body.append(dialog);
    dialog.showModal();
    dialog.querySelector('#ask-no').focus();
  });
}
