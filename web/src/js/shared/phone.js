// Phone numbers as the desk stores them: ASCII digits with an optional leading "+".
// Iranian numbers have one form, the national one ("09123456789"), whatever way they
// were typed (+98, 0098, 98, with blanks or dashes, in Persian or Arabic digits), so
// that one number is one contact and one recipient.

const PERSIAN_ZERO = 0x06f0;
const ARABIC_ZERO = 0x0660;

// Persian and Arabic-Indic digits become ASCII digits; everything else stays.
export function toAsciiDigits(text) {
  return String(text ?? '').replace(/[\u06f0-\u06f9\u0660-\u0669]/g, (digit) => {
    const code = digit.charCodeAt(0);
    return String(code - (code >= PERSIAN_ZERO ? PERSIAN_ZERO : ARABIC_ZERO));
  });
}

// Blanks, dashes, dots, brackets and the direction marks that copying from a
// right-to-left text brings along.
const SEPARATORS = /[\s\-().\u200c\u200e\u200f\u202a-\u202e\u2010-\u2015\u2212]/g;

// Returns the normalised number, or '' when the text is not a phone number.
export function normalizePhone(text) {
  let phone = toAsciiDigits(text).trim().replace(SEPARATORS, '');
  if (phone.startsWith('00')) phone = `+${phone.slice(2)}`;
  if (!/^\+?\d{7,15}$/.test(phone)) return '';
  if (phone.startsWith('+98')) return `0${phone.slice(3)}`;
  if (/^989\d{9}$/.test(phone)) return `0${phone.slice(2)}`;
  if (/^9\d{9}$/.test(phone)) return `0${phone}`;
  return phone;
}

// Splits a typed list of numbers at commas, semicolons and line breaks. Blanks and
// dashes inside a number are kept ("0912 345 6789"); a line that holds several
// numbers separated by blanks only is split where each piece is a number of its own.
export function splitPhoneList(text) {
  const pieces = [];
  for (const part of toAsciiDigits(text).split(/[\n\r,;،]+/)) {
    const entry = part.trim();
    if (!entry) continue;
    if (normalizePhone(entry)) {
      pieces.push(entry);
      continue;
    }
    const words = entry.split(/\s+/).filter(Boolean);
    if (words.length > 1 && words.every((word) => normalizePhone(word))) pieces.push(...words);
    else pieces.push(entry);
  }
  return pieces;
}
