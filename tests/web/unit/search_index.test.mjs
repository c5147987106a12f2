// The search index's byte form of texts: a needle's form is found where a unit of the
// text starts exactly when the text holds the needle, whatever the characters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { packText, unitStarts } from '../../../web/src/js/store/search-index.js';

// Whether the packed text holds the packed needle at the start of a unit.
function packedHolds(text, needle) {
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + 1)) if (unitStarts(text, 0, at)) return true;
  return false;
}

// A small fixed-seed generator, so that a failure names the same case every run.
function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * n);
  };
}

const ALPHABETS = [
  ['ASCII', 'ab 09#\u0001'],
  ['Persian and Arabic', 'سلامکیگپ۱٠\u200c\u064b'],
  ['characters written in several bytes', '\u8621\u8622\u4e2d\u00e9abAB'],
  ['surrogate pairs and halves', '\ud83d\ude00\ud83d\ude01\ud83d\ude00a'],
];

test('a packed needle is found in a packed text exactly where the text holds the needle', () => {
  const cases = [
    ['', '', true],
    ['abc', 'bc', true],
    ['\u8621', 'ab', false], // its bytes spell "ab" after the escape
    ['\u8621ab', 'ab', true],
    ['\ud83d\ude00', '\ud83d', true],
    ['\ud83d\ude00', '\ude00', true],
    ['\ud83d\ude00', '\ude00\ud83d', false],
    ['x\u0001y', '\u0001', true],
    ['سفارش ۱۲', 'ارش', true],
  ];
  for (const [text, needle, holds] of cases) {
    assert.equal(packedHolds(packText(text), packText(needle)), holds, `${JSON.stringify(text)} / ${JSON.stringify(needle)}`);
  }
  for (const [name, alphabet] of ALPHABETS) {
    const random = generator(name.length);
    const pick = (n) => Array.from({ length: n }, () => alphabet[random(alphabet.length)]).join('');
    for (let round = 0; round < 3000; round += 1) {
      const text = pick(1 + random(12));
      const start = random(text.length);
      const needle = random(2) ? text.slice(start, start + 1 + random(4)) : pick(1 + random(3));
      assert.equal(packedHolds(packText(text), packText(needle)), text.includes(needle), `${name}: ${JSON.stringify(text)} / ${JSON.stringify(needle)}`);
    }
  }
});

test('a packed text is one byte a character and holds no line break', () => {
  for (const text of ['سفارش ۱۲۳ آماده است', '\u8621\ud83d\n', 'plain text']) {
    const packed = packText(text);
    assert.ok([...packed].every((c) => c.charCodeAt(0) < 0x100), text);
    assert.equal(packed.includes('\n'), text.includes('\n'), text);
  }
  assert.equal(packText('سفارش').length, 5);
});
