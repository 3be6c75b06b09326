// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { transformWithEsbuild, type Plugin } from 'vite';
import { describe, expect, it } from 'vitest';
import { TEXT_MODULES, jsonModule, moduleValues, textsAsJson } from './textsAsJson';

const SRC = join(__dirname, '..', 'src');

function textModulePaths(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return textModulePaths(path);
    return TEXT_MODULES.test(path) ? [path] : [];
  });
}

// The plugin's transform as the build calls it, on the module as the
// bundler has made it JavaScript.
async function built(path: string): Promise<string> {
  const plugin = textsAsJson(TEXT_MODULES) as Plugin & {
    transform: (code: string, id: string) => Promise<{ code: string } | null>;
  };
  const plain = await transformWithEsbuild(readFileSync(path, 'utf8'), path);
  const out = await plugin.transform(plain.code, path);
  if (!out) throw new Error(`not transformed: ${path}`);
  return out.code;
}

describe('texts as JSON', () => {
  it('gives every text module the values its source has', async () => {
    const paths = textModulePaths(SRC);
    // Every language's catalogues, the header's words and the store-fetch texts.
    expect(paths.map((path) => relative(SRC, path)).sort()).toEqual([
      'i18n/extra/en.ts', 'i18n/extra/ja.ts', 'i18n/extra/ko.ts', 'i18n/extra/zh.ts',
      'i18n/headerWords.ts',
      'i18n/main/en.ts', 'i18n/main/ja.ts', 'i18n/main/ko.ts', 'i18n/main/zh-Hans.ts', 'i18n/main/zh-Hant.ts',
      'i18n/storeFetch.ts',
    ]);
    for (const path of paths) {
      const code = await built(path);
      expect(code, path).not.toMatch(/^\s*export const \w+ = \{/m);
      expect(await moduleValues(code), path).toStrictEqual({ ...(await import(/* @vite-ignore */ path)) });
    }
  });

  it('keeps texts that JSON and JavaScript strings quote differently', async () => {
    const values = {
      texts: { quote: 'It\'s "fine"', back: 'a\\b', template: '`${count}`', line: 'one\ntwo\u2028three', kana: '作品・작품…' },
      pairs: [['简', '繁'], 'plain'],
      flags: { on: true, none: null, count: 3 },
    };
    expect(await moduleValues(jsonModule(values, 'values.ts'))).toStrictEqual(values);
  });

  it.each([
    ['a function', { texts: { run: () => 'x' } }],
    ['a getter', { texts: Object.defineProperty({}, 'late', { get: () => 'x', enumerable: true }) }],
    ['undefined', { texts: { gone: undefined } }],
    ['a number JSON cannot hold', { texts: { count: Number.NaN } }],
    ['a class instance', { texts: new Map([['a', 'b']]) }],
    ['a name that is not plain', { default: { a: 'b' }, 'not-a-name': {} }],
  ])('fails the build on %s rather than dropping it', (_what, values) => {
    expect(() => jsonModule(values as Record<string, unknown>, 'values.ts')).toThrow(/texts-as-json: values\.ts/);
  });
});
