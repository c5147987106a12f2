// The desk's words and figures outside a page: the catalogue, placeholders, plurals,
// number and date forms, search folding and the history's date range.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LANGUAGES, t, plural, setLanguage, language, formatNumber, formatDate, formatDay } from '../../../web/src/js/app/i18n.js';
import { normalizeSearch } from '../../../web/src/js/shared/search.js';
import { DAY, dayStart, dateRange } from '../../../web/src/js/shared/dates.js';

test('both languages name the same texts, with the same placeholders', () => {
  const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
  for (const key of Object.keys(LANGUAGES.fa)) {
    if (key.endsWith('One')) continue;
    assert.ok(key in LANGUAGES.en, `English lacks ${key}`);
    assert.deepEqual(placeholders(LANGUAGES.en[key]), placeholders(LANGUAGES.fa[key]), key);
  }
  for (const key of Object.keys(LANGUAGES.en)) if (!key.endsWith('One')) assert.ok(key in LANGUAGES.fa, `Persian lacks ${key}`);
});

test('placeholders, fallbacks and plurals', () => {
  const cases = [
    // language, call, text
    ['en', () => t('saved', { name: 'a.zip' }), 'Saved: a.zip'],
    ['en', () => t('rowError', { row: 1200, reason: 'x' }), 'Row 1,200: x'],
    ['fa', () => t('rowError', { row: 12, reason: 'x' }), 'سطر ۱۲: x'],
    ['en', () => t('saved'), 'Saved: {name}'],
    ['en', () => t('saved', { name: null }), 'Saved: '],
    ['en', () => t('no such text'), 'no such text'],
    ['en', () => plural('counterParts', 1), '1 part'],
    ['en', () => plural('counterParts', 2), '2 parts'],
    ['fa', () => plural('counterParts', 1), '۱ بخش'],
  ];
  for (const [lang, call, text] of cases) {
    setLanguage(lang);
    assert.equal(call(), text);
  }
});

test('a language other than English is Persian', () => {
  for (const [asked, got] of [['en', 'en'], ['fa', 'fa'], ['de', 'fa'], ['', 'fa'], [undefined, 'fa'], ['EN', 'fa']]) {
    setLanguage(asked);
    assert.equal(language(), got, String(asked));
  }
});

test('numbers and dates in the interface language', () => {
  const time = new Date(2024, 0, 31, 9, 5).getTime();
  const cases = [
    ['en', () => formatNumber(1234567), '1,234,567'],
    ['fa', () => formatNumber(1234567), '۱٬۲۳۴٬۵۶۷'],
    ['en', () => formatDate(time), '31/01/2024, 09:05'],
    ['fa', () => formatDate(time), '۱۴۰۲/۱۱/۱۱, ۰۹:۰۵'],
    ['en', () => formatDay(time), '31 Jan'],
  ];
  for (const [lang, call, text] of cases) {
    setLanguage(lang);
    assert.equal(call().replace(/\u200f|\u200e/g, ''), text, `${lang} ${text}`);
  }
});

test('search text folds letter forms, digits, marks and blanks', () => {
  const cases = [
    ['علي', 'علی'],
    ['كتاب', 'کتاب'],
    ['موسى', 'موسی'],
    ['۰۹۱۲', '0912'],
    ['٠٩١٢', '0912'],
    ['می\u200cروم', 'میروم'],
    ['مُحَمَّد', 'محمد'],
    ['  Ali   REZA ', 'ali reza'],
    [null, ''],
  ];
  for (const [text, folded] of cases) assert.equal(normalizeSearch(text), folded, String(text));
});

test('the history range runs from the first day\'s start to the end of the second', () => {
  const jan1 = new Date(2024, 0, 1).getTime();
  const jan3 = new Date(2024, 0, 3).getTime();
  const cases = [
    ['2024-01-01', '2024-01-03', { from: jan1, to: jan3 + DAY }],
    ['', '2024-01-03', { from: 0, to: jan3 + DAY }],
    ['2024-01-01', '', { from: jan1, to: Infinity }],
    ['', '', { from: 0, to: Infinity }],
    ['not a date', 'x', { from: 0, to: Infinity }],
  ];
  for (const [from, to, range] of cases) assert.deepEqual(dateRange(from, to), range, `${from}..${to}`);
  assert.equal(dayStart(new Date(2024, 0, 1, 23, 59).getTime()), jan1);
});
