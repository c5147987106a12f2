// How many SMS parts a text takes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { countParts, seenCharacters, LIMITS } from '../../../web/src/js/shared/parts.js';

test('parts, units and what is left, for both alphabets and at each boundary', () => {
  const cases = [
    // text, encoding, characters, units, parts, remaining
    ['', 'GSM-7', 0, 0, 0, 160],
    ['a', 'GSM-7', 1, 1, 1, 159],
    ['a'.repeat(160), 'GSM-7', 160, 160, 1, 0],
    ['a'.repeat(161), 'GSM-7', 161, 161, 2, 145],
    ['a'.repeat(306), 'GSM-7', 306, 306, 2, 0],
    ['a'.repeat(307), 'GSM-7', 307, 307, 3, 152],
    ['€'.repeat(80), 'GSM-7', 80, 160, 1, 0],
    // An escape pair never straddles two parts: 76 pairs fill 152 of 153 units.
    ['€'.repeat(81), 'GSM-7', 81, 162, 2, 143],
    ['س'.repeat(70), 'UCS-2', 70, 70, 1, 0],
    ['س'.repeat(71), 'UCS-2', 71, 71, 2, 63],
    ['س'.repeat(134), 'UCS-2', 134, 134, 2, 0],
    ['سلام hello', 'UCS-2', 10, 10, 1, 60],
    ['👍🏽', 'UCS-2', 1, 4, 1, 66],
    // A surrogate pair stays whole: 66 letters and an emoji need a second part.
    [`${'س'.repeat(66)}😀${'س'.repeat(3)}`, 'UCS-2', 70, 71, 2, 62],
  ];
  for (const [text, encoding, characters, units, parts, remaining] of cases) {
    const count = countParts(text);
    assert.deepEqual({ encoding: count.encoding, characters: count.characters, units: count.units, parts: count.parts, remaining: count.remaining },
      { encoding, characters, units, parts, remaining }, `${text.slice(0, 12)}… (${text.length})`);
    assert.equal(count.perPart, parts > 1 ? LIMITS[encoding].multi : LIMITS[encoding].single);
  }
});

test('a character the reader sees counts once', () => {
  const cases = [['abc', 3], ['👨‍👩‍👧', 1], ['é', 1], ['سلام', 4], ['', 0]];
  for (const [text, n] of cases) assert.equal(seenCharacters(text), n, text);
});

test('missing text counts as empty', () => {
  for (const value of [null, undefined]) assert.equal(countParts(value).parts, 0);
});
