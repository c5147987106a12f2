// How many SMS parts a text takes. Texts made only of the GSM 03.38 alphabet go as
// 7-bit characters (160 in one part, 153 per part when split); anything else, Persian
// included, goes as UCS-2 (70 in one part, 67 per part when split).

const GSM_BASIC =
  '@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !"#¤%&\'()*+,-./0123456789:;<=>?' +
  '¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà';
const GSM_EXTENDED = '\f^{}\\[~]|€';
const basic = new Set(GSM_BASIC);
const extended = new Set(GSM_EXTENDED);

export const LIMITS = {
  'GSM-7': { single: 160, multi: 153 },
  'UCS-2': { single: 70, multi: 67 },
};

// Units of each character: GSM septets (2 for the extension table) or UTF-16 code units.
function units(text) {
  const chars = [...text];
  if (chars.every((c) => basic.has(c) || extended.has(c))) {
    return { encoding: 'GSM-7', sizes: chars.map((c) => (extended.has(c) ? 2 : 1)) };
  }
  return { encoding: 'UCS-2', sizes: chars.map((c) => c.length) };
}

// Characters as the reader sees them: an emoji, even one made of several code points
// (a skin tone, a family), or a letter with its marks counts once.
const graphemes = typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
export function seenCharacters(text) {
  if (!graphemes) return [...text].length;
  let n = 0;
  for (const _ of graphemes.segment(text)) n += 1; // eslint-disable-line no-unused-vars
  return n;
}

// `characters` counts what the reader sees, `units` what the parts are filled with
// (GSM septets or UTF-16 code units). A character never straddles two parts (an escape pair or a surrogate pair stays whole).
export function countParts(text) {
  const value = String(text ?? '');
  const { encoding, sizes } = units(value);
  const { single, multi } = LIMITS[encoding];
  const total = sizes.reduce((sum, size) => sum + size, 0);
  if (total === 0) return { encoding, characters: 0, units: 0, parts: 0, perPart: single, remaining: single };
  if (total <= single) return { encoding, characters: seenCharacters(value), units: total, parts: 1, perPart: single, remaining: single - total };
  let parts = 1;
  let used = 0;
  for (const size of sizes) {
    if (used + size > multi) {
      parts += 1;
      used = 0;
    }
    used += size;
  }
  return { encoding, characters: seenCharacters(value), units: total, parts, perPart: multi, remaining: multi - used };
}
