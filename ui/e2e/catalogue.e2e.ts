import { build, type Rollup } from 'vite';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { LOCALES, type Locale } from '../src/i18n/locales';
import { mainCatalogues } from '../src/i18n/main';
import { startHarness, type Harness } from './harness';
import type { ShownRow } from './catalogue-page';

// The fixture page's script: the catalogue and the formatter, bundled as one
// classic script that exposes `render`.
async function fixtureScript(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: {
        entry: fileURLToPath(new URL('./catalogue-page.ts', import.meta.url)),
        formats: ['iife'],
        name: 'cataloguePage',
      },
    },
  });
  const [output] = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  return output.output[0].code;
}

describe('the main catalogue in Chromium', () => {
  let harness: Harness;
  let script: string;

  beforeAll(async () => {
    [harness, script] = await Promise.all([startHarness(), fixtureScript()]);
  });
  afterAll(async () => {
    await harness?.close();
  });

  async function shown(locale: Locale, count: number): Promise<ShownRow[]> {
    const page = await harness.browser.newPage();
    try {
      await page.setContent('<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>');
      await page.addScriptTag({ content: script });
      return await page.evaluate(
        ([l, n]) =>
          (window as unknown as { cataloguePage: { render(l: string, n: number): ShownRow[] } }).cataloguePage.render(l, n),
        [locale, count] as const,
      );
    } finally {
      await page.close();
    }
  }

  it('shows every key in every language with no raw key and no unfilled parameter', async () => {
    const keys = new Set(Object.keys(mainCatalogues.ko));
    for (const locale of LOCALES) {
      for (const count of [1, 1234]) {
        const rows = await shown(locale, count);
        expect(rows.map((row) => row.key).sort(), locale).toEqual([...keys].sort());
        const faults = rows
          .filter(({ key, shown: text }) => !text.trim() || /[{}#]/.test(text) || text.includes(key))
          .map(({ key, shown: text }) => `${locale} ${key}: ${JSON.stringify(text)}`);
        expect(faults).toEqual([]);
      }
    }
  });

  it('chooses plural forms and digit grouping as the language does', async () => {
    const text = (rows: ShownRow[], key: string) => rows.find((row) => row.key === key)?.shown;
    expect(text(await shown('en', 1), 'shell.removeOffline')).toBe('Remove 1 missing folder');
    expect(text(await shown('en', 1234), 'shell.removeOffline')).toBe('Remove 1,234 missing folders');
    expect(text(await shown('ko', 1234), 'shell.itemCount')).toBe('1,234개');
    expect(text(await shown('zh-Hant', 1), 'select.doneHide')).toBe('已從媒體庫移除 1 部作品');
  });
});
