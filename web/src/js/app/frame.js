// The desk's frame: the sidebar, the top bar with language and theme, the banners
// and the place where the screens are drawn.
import { h, toast } from './dom.js';
import { t, language } from './i18n.js';
import { db, state, storeSetting, applyLook } from './context.js';
import { SCREENS, show, mayLeave } from './nav.js';
import { openAbout } from './about.js';
import { exitApp } from './backup.js';

function buildFrame() {
  const root = document.getElementById('app');
  root.replaceChildren(
    h('aside', { class: 'nav' },
      h('div', { class: 'brand' }, h('img', { src: 'imgs/logo.png', alt: '' }), h('span', { id: 'brand-name' }, t('appName'))),
      SCREENS.map((name) => navButton(name, { dataset: { screen: name }, onclick: () => show(name) })),
      h('div', { class: 'spacer' }),
      navButton('about', { id: 'about-open', onclick: openAbout }),
      navButton('exit', { id: 'exit', class: 'danger', onclick: exitApp })),
    h('div', { class: 'main' },
      h('header', { class: 'topbar' },
        h('h1', { id: 'screen-title', tabindex: '-1' }),
        h('div', { class: 'top-actions' },
          h('button', { id: 'lang-toggle', class: 'ghost', onclick: toggleLanguage }, t('language')),
          h('button', { id: 'theme-toggle', class: 'ghost', onclick: toggleDark },
            document.body.classList.contains('dark') ? t('lightMode') : t('darkMode')))),
      h('div', { id: 'system-banner', class: 'banner', role: 'status', hidden: true }, t('systemNumberDefault')),
      h('div', { id: 'backup-banner', class: 'banner', role: 'status', hidden: true }),
      h('div', { id: 'demo-banner', class: 'banner', hidden: true },
        h('span', {}, t('demoBanner')), h('button', { class: 'link', onclick: removeDemo }, t('removeDemo'))),
      h('section', { id: 'view', tabindex: '-1' })));
}

// Small line pictures of the sidebar, shown alone when the window is narrow.
const NAV_ICONS = {
  dashboard: 'M3 3h7v7H3zM14 3h7v4h-7zM14 11h7v10h-7zM3 14h7v7H3z',
  contacts: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21c0-4 4-6 8-6s8 2 8 6',
  compose: 'M4 20h4L19 9l-4-4L4 16zM14 6l4 4',
  history: 'M12 7v5l3 3M3 12a9 9 0 1 0 3-6.7M3 4v4h4',
  settings: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1',
  about: 'M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20zM12 11v6M12 7v.5',
  exit: 'M10 4H5v16h5M15 8l4 4-4 4M19 12H9',
};

function navIcon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('nav-icon');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', NAV_ICONS[name]);
  svg.append(path);
  return svg;
}

// A sidebar entry: its picture and its name (the name is also its title, for the
// narrow sidebar that shows the picture alone).
function navButton(name, props) {
  return h('button', { ...props, class: `nav-item ${props.class ?? ''}`.trim(), title: t(name) },
    navIcon(name), h('span', { class: 'nav-label' }, t(name)));
}

function refreshFrame() {
  applyLook();
  buildFrame();
  return show(state.screen);
}

async function toggleLanguage() {
  if (!(await mayLeave())) return;
  storeSetting('uiLang', language() === 'fa' ? 'en' : 'fa');
  return refreshFrame();
}

async function toggleDark() {
  if (!(await mayLeave())) return;
  storeSetting('DarkMode', document.body.classList.contains('dark') ? '0' : '1');
  return refreshFrame();
}

async function removeDemo() {
  const removed = await db.removeDemoData();
  toast(t('demoRemoved', { n: removed }));
  if (state.screen !== 'settings') return show(state.screen);
  // The settings may hold unsaved edits: only the button and the banner go.
  document.getElementById('remove-demo')?.remove();
  document.getElementById('demo-banner').hidden = true;
  return undefined;
}

export { buildFrame, refreshFrame, removeDemo };
