// What the desk's modules share: the scripts met through window.Quorin, the page's
// state, the settings as the shell keeps them, and a few small pieces.
import { h } from './dom.js';
import { t, setLanguage } from './i18n.js';

export const { bridge, db, sms, seed } = window.Quorin;

// The page's state that several modules read: the shown screen, the confirmed token,
// the demo records while they are written, whether a restore is offered.
const state = { screen: 'dashboard', token: null, demoWriting: null, restoreOffered: false, query: null };
// The bulk run belongs to the page, not to the compose screen: leaving the screen
// keeps it going, and coming back shows its progress and Stop again.
const run = { active: false, total: 0, done: 0, stop: false, waitMs: 0, lines: null };

// The settings, copied into local storage by "load" and written back through "setreg".
const setting = (name, fallback = '') => bridge.setting(name, fallback).trim() || fallback;
// The shell ignores an empty value, so a blank stands for "cleared".
const storeSetting = (name, value) => bridge.setreg(name, String(value ?? '').trim() === '' ? ' ' : String(value).trim());
const numberSetting = (name, fallback) => {
  const value = Number(setting(name, String(fallback)));
  return Number.isFinite(value) ? value : fallback;
};

function applyLook() {
  setLanguage(setting('uiLang', 'fa'));
  document.body.classList.toggle('dark', setting('DarkMode', '0') === '1');
  document.title = t('appName');
}

const demoTag = (record) => (record.demo ? h('span', { class: 'tag demo' }, t('demo')) : null);

function stamp() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}`;
}

export { state, run, setting, storeSetting, numberSetting, applyLook, demoTag, stamp };
