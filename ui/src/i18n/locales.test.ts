import { describe, expect, it } from 'vitest';
import { chooseLocale, mapLanguageTag } from './locales';

describe('chooseLocale', () => {
  it('maps system languages to interface languages', () => {
    const cases: [string[], string][] = [
      [['zh-TW'], 'zh-Hant'],
      [['zh'], 'zh-Hans'],
      [['zh-CN'], 'zh-Hans'],
      [['zh-Hant-HK'], 'zh-Hant'],
      [['zh-Hans-HK'], 'zh-Hans'],
      [['zh_MO'], 'zh-Hant'],
      [['fr-FR', 'ja-JP'], 'ja'],
      [['fr'], 'en'],
      [['en_US'], 'en'],
      [['  KO-kr '], 'ko'],
      [[], 'en'],
    ];
    for (const [languages, expected] of cases) expect(chooseLocale(null, languages), languages.join()).toBe(expected);
  });

  it('prefers a valid stored choice and ignores any other', () => {
    expect(chooseLocale('zh-Hant', ['ja'])).toBe('zh-Hant');
    expect(chooseLocale('de', ['ja-JP'])).toBe('ja');
    expect(chooseLocale('zh-hant', ['ko'])).toBe('ko');
  });

  it('does not map other languages', () => {
    expect(mapLanguageTag('kok')).toBeNull();
    expect(mapLanguageTag('')).toBeNull();
  });
});
