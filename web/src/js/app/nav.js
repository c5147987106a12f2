// Navigation between the screens. Each screen registers how it is drawn and what it
// does when it is left; show() lets the shown screen go and draws the next one.
import { t } from './i18n.js';
import { db, state, setting, storeSetting } from './context.js';

// The screens of the sidebar, in its order (the restore screen is reached from the
// settings and from the start).
export const SCREENS = ['dashboard', 'contacts', 'compose', 'history', 'settings'];

const screens = new Map();

// `draw()` gives the screen's element, or {node, demo, attached} when it knows about
// demo data itself or has work (charts, a running send) that needs the element in the
// page. `leave()` runs whenever the screen is left or drawn again (a draft is kept,
// charts are let go). `confirmLeave(next)` answers whether the screen may be left
// for `next` (null: the frame is drawn again or the desk ends), true at once or a
// promise: unsaved changes are asked about.
export function registerScreen(name, { draw, leave = null, confirmLeave = null }) {
  screens.set(name, { draw, leave, confirmLeave });
}

// Whether the shown screen may be left; asks the user when it holds unsaved changes.
export async function mayLeave(next = null) {
  const confirm = screens.get(state.screen)?.confirmLeave;
  return !confirm || confirm(next);
}

// Draws a screen; the focus moves to its heading (not on the first screen of a start).
export async function show(name, { focus = true } = {}) {
  const current = screens.get(state.screen);
  current?.leave?.();
  const allowed = current?.confirmLeave ? current.confirmLeave(name) : true;
  if (allowed !== true && !(await allowed)) return false;
  state.screen = name;
  if (SCREENS.includes(name) && setting('lastScreen') !== name) storeSetting('lastScreen', name);
  document.querySelectorAll('.nav-item[data-screen]').forEach((b) => {
    b.classList.toggle('active', b.dataset.screen === name);
    if (b.dataset.screen === name) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  });
  const title = document.getElementById('screen-title');
  title.textContent = t(name);
  const view = document.getElementById('view');
  view.dataset.screen = name;
  const demoCheck = name === 'dashboard' ? null : db.hasDemoData();
  const built = await screens.get(name).draw();
  const { node, demo, attached } = built instanceof Node ? { node: built, demo: await demoCheck } : { demo: await demoCheck, ...built };
  // A first start draws from the demo records while the store is created; should that
  // fail meanwhile, the start failure has taken the frame's place.
  if (!view.isConnected) return false;
  // Banner, screen and charts change in one task, so the next frame shows them together.
  document.getElementById('demo-banner').hidden = !demo;
  document.getElementById('system-banner').hidden = setting('SystemNumber', '0') !== '0';
  view.replaceChildren(node);
  attached?.();
  if (focus) title.focus();
  // Counts finished renders (the frame and its view are rebuilt on a change of look,
  // the body stays), so that a test can wait for the new screen, not the old one.
  document.body.dataset.renders = String(Number(document.body.dataset.renders ?? 0) + 1);
  return undefined;
}
