import { describe, expect, it } from 'vitest';
import { foldForCompare, showsOriginalTitle } from './compare';
import { semanticTagName } from './semanticTag';

describe('foldForCompare and showsOriginalTitle', () => {
  it('folds width, case, white space, punctuation and symbols away', () => {
    expect(foldForCompare('ＡＢＣ・ｄｅｆ！ 〜 Ghi★')).toBe('abcdefghi');
    expect(foldForCompare('  ')).toBe('');
  });

  it.each([
    ['おやすみ【ＡＳＭＲ】', 'おやすみ', true],
    ['おやすみ', '【ASMR】おやすみ（完全版）', false],
    ['Good Night!', 'good night', false],
    ['！？・', 'anything', false],
    ['', 'anything', false],
    [null, 'anything', false],
    ['夜の図書館', null, true],
  ])('original %j beside title %j shows: %s', (original, title, shows) => {
    expect(showsOriginalTitle(original, title)).toBe(shows);
  });
});

describe('semanticTagName', () => {
  const t = (key: string) => `<${key}>`;
  it.each([
    [{ namespace: 'siglip', key: 'sea', name: 'ocean view' }, '<tag.semantic.sea>'],
    [{ namespace: 'siglip', key: 'interior', name: 'x' }, '<tag.semantic.interior>'],
    [{ namespace: 'siglip', key: 'cats', name: 'Cats' }, 'Cats'],
    [{ namespace: 'wd14', key: 'sea', name: 'sea' }, 'sea'],
  ])('%j shows %s', (tag, shown) => {
    expect(semanticTagName(tag, t)).toBe(shown);
  });
});
