import { IntlMessageFormat } from 'intl-messageformat';
import { describe, expect, it } from 'vitest';
import { formatMessage, messageParameters, messageSyntaxError } from './format';

describe('formatMessage', () => {
  const items = 'You have {count, plural, =0 {none} one {# item} other {# items}}';

  it('chooses exact selectors, then the plural category, then other', () => {
    expect(formatMessage(items, { count: 0 }, 'en')).toBe('You have none');
    expect(formatMessage(items, { count: 1 }, 'en')).toBe('You have 1 item');
    expect(formatMessage(items, { count: 1234 }, 'en')).toBe('You have 1,234 items');
    // Japanese has only "other"; Korean digit grouping too.
    expect(formatMessage('{n, plural, one {# one} other {# 件}}', { n: 1 }, 'ja')).toBe('1 件');
    // No matching option and no "other": empty text.
    expect(formatMessage('[{n, plural, =1 {one}}]', { n: 2 }, 'en')).toBe('[]');
    // A missing plural parameter counts as 0; a numeric string is a number.
    expect(formatMessage('{n, plural, =0 {zero} other {#}}', {}, 'en')).toBe('zero');
    expect(formatMessage('{n, plural, one {# file} other {# files}}', { n: '2' }, 'en')).toBe('2 files');
  });

  it('keeps a missing placeholder visible and formats numbers', () => {
    expect(formatMessage('Skip {pattern}: {error}', { pattern: 'a*' }, 'en')).toBe('Skip a*: {error}');
    expect(formatMessage('{done}/{total}', { done: 12345, total: 1e6 }, 'en')).toBe('12,345/1,000,000');
    expect(formatMessage('{done}', { done: 1234.5 }, 'de')).toBe('1.234,5');
    expect(formatMessage('{flag} {none}', { flag: true, none: null }, 'en')).toBe('true null');
    // A value that looks like a placeholder is not formatted again.
    expect(formatMessage('{a} {b}', { a: '{b}', b: 'x' }, 'en')).toBe('{b} x');
    // Plural choices resolve before placeholders.
    expect(formatMessage('{name}: {n, plural, one {# track} other {# tracks}}', { name: 'Work', n: 3 }, 'en')).toBe(
      'Work: 3 tracks',
    );
  });

  it('answers a text read before as it did the first time, whatever the parameters and language', () => {
    // Plain stretches around the choices, a "{" that starts no choice and a
    // choice at either end.
    const cases: [string, Record<string, unknown>, string, string][] = [
      ['{n, plural, one {# file} other {# files}} in {folder} {x', { n: 1, folder: 'A' }, 'en', '1 file in A {x'],
      ['{n, plural, one {# file} other {# files}} in {folder} {x', { n: 2500, folder: 'B' }, 'de', '2.500 files in B {x'],
      ['{n, plural, one {# file} other {# files}} in {folder} {x', {}, 'en', '0 files in {folder} {x'],
      ['# {{k, plural, =2 {two} other {#}}}', { k: 2 }, 'en', '# {two}'],
      ['# {{k, plural, =2 {two} other {#}}}', { k: 7 }, 'en', '# {7}'],
    ];
    for (const round of [1, 2])
      for (const [text, params, locale, expected] of cases) expect(formatMessage(text, params, locale), `${round}: ${text}`).toBe(expected);
  });

  it('agrees with intl-messageformat on complete parameter sets', () => {
    // The oracle leaves a plain number argument unformatted; ours formats
    // it, as "{b, number}" does there.
    const cases: [string, Record<string, string | number>, string, string?][] = [
      [items, { count: 0 }, 'en'],
      [items, { count: 2 }, 'en'],
      [items, { count: 1000000 }, 'en'],
      ['{count, plural, other {#개}} · {name}', { count: 12000, name: '사진' }, 'ko'],
      ['{count, plural, one {# Datei} other {# Dateien}}', { count: 1 }, 'de'],
      ['{n, plural, =1 {one} one {cat-one} few {cat-few} many {cat-many} other {cat-other #}}', { n: 3 }, 'ru'],
      ['{n, plural, =1 {one} one {cat-one} few {cat-few} many {cat-many} other {cat-other #}}', { n: 5 }, 'ru'],
      ['{n, plural, =1 {one} one {cat-one} few {cat-few} many {cat-many} other {cat-other #}}', { n: 21 }, 'ru'],
      ['{a} and {b}', { a: 'x', b: 1234 }, 'en', '{a} and {b, number}'],
      ['{total, plural, other {# 项}} · {done, plural, one {#} other {#!}}', { total: 5, done: 1 }, 'zh-Hans'],
    ];
    for (const [text, params, locale, oracleText] of cases) {
      const oracle = new IntlMessageFormat(oracleText ?? text, locale).format(params);
      expect(formatMessage(text, params, locale), text).toBe(oracle);
    }
  });
});

describe('message syntax', () => {
  it('lists placeholder and plural names', () => {
    expect([...messageParameters('{a} {n, plural, one {# x} other {# y}} {b}')].sort()).toEqual(['a', 'b', 'n']);
    expect([...messageParameters('plain')]).toEqual([]);
  });

  it('finds stray braces and a "#" outside plural options', () => {
    expect(messageSyntaxError('{count, plural, one {# item} other {# items}}')).toBeNull();
    expect(messageSyntaxError('Done {n} · {m}')).toBeNull();
    expect(messageSyntaxError('Done {n')).not.toBeNull();
    expect(messageSyntaxError('{n, plural, one {#} other {#}')).not.toBeNull();
    expect(messageSyntaxError('{n, plural, some {#} other {#}}')).not.toBeNull();
    expect(messageSyntaxError('Track #{n}')).not.toBeNull();
  });
});
