// Search text as the desk compares it.
import { toAsciiDigits } from './phone.js';

// Search text folded so that Arabic and Persian forms of a letter, and Persian,
// Arabic and Latin digits, match each other.
export function normalizeSearch(text) {
  return toAsciiDigits(String(text ?? '')).toLowerCase()
    .replace(/[\u064a\u0649]/g, '\u06cc').replace(/\u0643/g, '\u06a9')
    .replace(/[\u200c\u064b-\u0652]/g, '').replace(/\s+/g, ' ').trim();
}

// What a search in the history looks in: a message's name, number and text, folded.
// Never holds a line break (the folding makes every blank one space).
export function messageSearchText(m) {
  return normalizeSearch(`${m.name ?? ''} ${m.phone} ${m.text}`);
}
