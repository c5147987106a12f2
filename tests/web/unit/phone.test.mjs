// Phone numbers as the desk stores and splits them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normalizePhone, splitPhoneList, toAsciiDigits } from '../../../web/src/js/shared/phone.js';

test('one Iranian number has one form however it is typed', () => {
  const cases = [
    ['09123456789', '09123456789'],
    ['+989123456789', '09123456789'],
    ['00989123456789', '09123456789'],
    ['989123456789', '09123456789'],
    ['9123456789', '09123456789'],
    ['0912 345 6789', '09123456789'],
    ['0912-345-6789', '09123456789'],
    ['(0912) 345.6789', '09123456789'],
    ['۰۹۱۲۳۴۵۶۷۸۹', '09123456789'],
    ['٠٩١٢٣٤٥٦٧٨٩', '09123456789'],
    ['\u200e+98 912 345 6789\u200f', '09123456789'],
    ['+4915112345678', '+4915112345678'],
    ['0049 151 1234 5678', '+4915112345678'],
    ['1234567', '1234567'],
  ];
  for (const [typed, stored] of cases) assert.equal(normalizePhone(typed), stored, typed);
});

test('what is not a phone number gives the empty text', () => {
  for (const typed of ['', '   ', '123456', '1234567890123456', '0912abc6789', '++989123456789', '+', null, undefined, '09 12 34 56 78 9x']) {
    assert.equal(normalizePhone(typed), '', String(typed));
  }
});

test('only Persian and Arabic-Indic digits become ASCII digits', () => {
  const cases = [['۰۱۲۳۴۵۶۷۸۹', '0123456789'], ['٠١٢٣٤٥٦٧٨٩', '0123456789'], ['a۱b', 'a1b'], ['', ''], [null, ''], ['12', '12']];
  for (const [text, ascii] of cases) assert.equal(toAsciiDigits(text), ascii, String(text));
});

test('a typed list splits at commas, semicolons and line breaks, and blanks between whole numbers', () => {
  const cases = [
    ['09121111111, 09122222222', ['09121111111', '09122222222']],
    ['09121111111;09122222222\n09123333333', ['09121111111', '09122222222', '09123333333']],
    ['09121111111،09122222222', ['09121111111', '09122222222']],
    ['0912 111 1111', ['0912 111 1111']],
    ['09121111111 09122222222', ['09121111111', '09122222222']],
    ['09121111111 hello', ['09121111111 hello']],
    ['\n ,; \r\n', []],
    ['۰۹۱۲۱۱۱۱۱۱۱', ['09121111111']],
  ];
  for (const [text, pieces] of cases) assert.deepEqual(splitPhoneList(text), pieces, JSON.stringify(text));
});
