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
      expect(Object.keys(catalogues[locale]), locale).toHaveLength(831 + 402 + 17 + 25);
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

  // English is the one interface language whose nouns change with the count.
  it.each([
    ['search.count', { count: 1 }, '1 match', { count: 2 }, '2 matches'],
    ['shell.rescanSkipped', { count: 1 }, 'Skipped 1 disconnected folder', { count: 3 }, 'Skipped 3 disconnected folders'],
    ['status.skipped', { count: 1 }, 'Skipped 1 unreadable file', { count: 0 }, 'Skipped 0 unreadable files'],
    ['groups.countPeople', { count: 1 }, '1 person', { count: 2 }, '2 people'],
    ['groups.countGenres', { count: 1 }, '1 genre', { count: 12 }, '12 genres'],
    ['org.stats', { works: 1, cv: 1, circle: 0, people: 1, circles: 1 }, '1 work · 1 with voice actors · 0 with circle · 1 voice actor · 1 circle',
      { works: 2, cv: 1, circle: 0, people: 3, circles: 0 }, '2 works · 1 with voice actors · 0 with circle · 3 voice actors · 0 circles'],
    ['org.confirm', { count: 1 }, 'Move 1 item?', { count: 4 }, 'Move 4 items?'],
    ['st.qaCount', { errors: 1, warnings: 2 }, '1 error · 2 to review', { errors: 2, warnings: 0 }, '2 errors · 0 to review'],
    ['st.packResult', { matched: 1, tracks: 1, lines: 1, files: 1 }, '1/1 track found · 1 line · 1 subtitle file',
      { matched: 2, tracks: 3, lines: 40, files: 2 }, '2/3 tracks found · 40 lines · 2 subtitle files'],
    ['own.unmatched', { count: 1 }, ' (1 line with no matching time left out)', { count: 5 }, ' (5 lines with no matching time left out)'],
    ['queue.translatingLines', { done: 0, total: 1 }, 'Translating 0/1 line', { done: 3, total: 9 }, 'Translating 3/9 lines'],
    ['sel.tagDone', { works: 1, names: 'rain' }, 'Tagged 1 work: rain', { works: 2, names: 'rain' }, 'Tagged 2 works: rain'],
  ] as const)('counts %s in the English singular and plural', (key, one, oneText, many, manyText) => {
    expect(translate('en', key, one)).toBe(oneText);
    expect(translate('en', key, many)).toBe(manyText);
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
