// The About box.
import { h, trapFocus } from './dom.js';
import { t } from './i18n.js';
import { bridge, state } from './context.js';

// About names the program and its version in a sentence; a bridge that does not work
// is worth a line, a working one is not.
function openAbout() {
  const query = state.query ?? bridge.startQuery();
  const problem = !bridge.available() ? t('bridgeNone') : state.token ? '' : t('bridgeNoToken');
  const version = h('span', { id: 'about-ver', dir: 'ltr' }, query.ver || '—');
  const line = t('versionLine', { app: t('appName'), ver: '\u0000' }).split('\u0000');
  const dialog = h('dialog', { id: 'about', class: 'modal', 'aria-labelledby': 'about-title' },
    h('img', { src: 'imgs/logo.png', alt: '', class: 'about-logo' }),
    h('h2', { id: 'about-title' }, t('aboutTitle')),
    h('p', { id: 'about-version' }, line[0], version, line[1] ?? ''),
    h('p', { class: 'hint' }, h('span', { id: 'about-exe', dir: 'ltr' }, query.exe || '—')),
    problem ? h('p', { id: 'about-bridge', class: 'warn' }, `${t('bridge')}: ${problem}`) : null,
    h('button', { id: 'about-close', onclick: () => dialog.close() }, t('close')));
  trapFocus(dialog);
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
  dialog.querySelector('#about-close').focus();
}

export { openAbout };
