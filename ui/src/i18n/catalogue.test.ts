import { describe, expect, it } from 'vitest';
import { catalogueEntry, catalogues, isMessageKey } from './catalogue';
import { extraCatalogues } from './extra';
import { headerWords } from './headerWords';
import { LOCALES } from './locales';
import { mainCatalogues } from './main';
import { storeFetchMessages } from './storeFetch';
import { translate } from './translator';

describe('the catalogue', () => {
  it('holds every text of every area under its own key, in every language, once', () => {
    for (const locale of LOCALES) {
      const areas: [string, Readonly<Record<string, string>>][] = [
        ['', mainCatalogues[locale]],
        ['', extraCatalogues[locale]],
        ['header.', headerWords[locale]],
        ['storeFetch.', storeFetchMessages[locale]],
      ];
      const expected: Record<string, string> = {};
      for (const [prefix, map] of areas)
        for (const [key, text] of Object.entries(map)) {
          expect(expected, `${locale} ${prefix}${key}`).not.toHaveProperty([`${prefix}${key}`]);
          expected[`${prefix}${key}`] = text;
        }
      expect(catalogues[locale], locale).toStrictEqual(expected);
      expect(Object.keys(catalogues[locale]), locale).toHaveLength(819 + 401 + 17 + 25);
    }
  });

  it('is read through one lookup for every area', () => {
    expect(translate('en', 'common.retry')).toBe('Retry');
    expect(translate('en', 'dl.button', { count: 3 })).toBe('Get info (3)');
    expect(translate('en', 'header.translateCount', { count: 2 })).toBe('Translate (2)');
    expect(translate('ja', 'storeFetch.saved', { count: 3 })).toBe('この端末に保存した応答3件');
    expect(isMessageKey('header.tray')).toBe(true);
    expect(isMessageKey('tray')).toBe(false);
  });

  it('answers each key from its area as the joined catalogue does, and nothing for other names', () => {
    for (const locale of LOCALES) {
      for (const [key, text] of Object.entries(catalogues[locale]))
        expect(catalogueEntry(locale, key), `${locale} ${key}`).toBe(text);
      for (const name of ['tray', 'header.', 'header.nothing', 'storeFetch.', 'storeFetch.nothing', 'toString', '__proto__', 'header.toString'])
        expect(catalogueEntry(locale, name), `${locale} ${name}`).toBeUndefined();
    }
  });
});
