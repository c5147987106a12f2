// Phone numbers as the desk stores them: ASCII digits with an optional leading "+".

const PERSIAN_ZERO = 0x06f0;
const ARABIC_ZERO = 0x0660;

// Persian and Arabic-Indic digits become ASCII digits; everything else stays.
export function toAsciiDigits(text) {
  return String(text ?? '').replace(/[\u06f0-\u06f9\u0660-\u0669]/g, (digit) => {
    const code = digit.charCodeAt(0);
    return String(code - (code >= PERSIAN_ZERO ? PERSIAN_ZERO : ARABIC_ZERO));
  });
}

// Returns the normalised number, or '' when the text is not a phone number.
export function normalizePhone(text) {
  let phone = toAsciiDigits(text).trim().replace(/[\s\-().\u200c\u200f\u200e]/g, '');
  if (phone.startsWith('00')) phone = `+${phone.slice(2)}`;
  if (!/^\+?\d{7,15}$/.test(phone)) return '';
  return phone;
}

// Splits a typed list of numbers at commas, semicolons, blanks and line breaks.
export function splitPhoneList(text) {
  return toAsciiDigits(text)
    .split(/[\s,;،]+/)
    .map((part) => part.trim())
    .filter(Boolean);
}
