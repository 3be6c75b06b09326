// Pages made of a few interface modules instead of the whole app: the
// module is bundled with Vite as one classic script (React in development
// mode, so strict-mode effects run twice as in `npm run dev`), served at a
// fixture origin with its style sheet, and given the stub shell bridge.
//
//   const built = await buildFixture(new URL('./shelves-page.tsx', import.meta.url));
//   const app = await openFixture(harness, built, { answers: { shelf_all: { value: [] } } });
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import { AppPage, startHarness, type Harness, type LibraryServiceOptions, type StoreServiceOptions, type StubAnswer } from './harness';
import { routeMedia, type MediaFile } from './media';

const STUB_SOURCE = readFileSync(fileURLToPath(new URL('./stub-bridge.js', import.meta.url)), 'utf8');
export const FIXTURE_ORIGIN = 'http://fixture.corvale.localhost';

export interface BuiltFixture {
  script: string;
  style: string;
}

export async function buildFixture(entry: URL): Promise<BuiltFixture> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    define: { 'process.env.NODE_ENV': '"development"' },
    esbuild: { jsx: 'automatic' },
    build: {
      write: false,
      minify: false,
      cssCodeSplit: false,
      lib: { entry: fileURLToPath(entry), formats: ['iife'], name: 'fixturePage' },
    },
  });
  const [output] = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  let script = '';
  let style = '';
  for (const file of output.output) {
    if (file.type === 'chunk') script += file.code;
    else if (file.fileName.endsWith('.css')) style += String(file.source);
  }
  return { script, style };
}

export interface FixtureOptions {
  answers?: Record<string, StubAnswer>;
  // The scripted store service's options (see stub-bridge.js).
  store?: StoreServiceOptions;
  // The scripted library service's options (see stub-bridge.js).
  library?: LibraryServiceOptions;
  media?: Record<string, MediaFile>;
  // The largest media range answer, in bytes (unlimited when absent).
  mediaChunkBytes?: number;
  viewport?: { width: number; height: number };
}

export async function openFixture(harness: Harness, built: BuiltFixture, options: FixtureOptions = {}): Promise<AppPage> {
  const context = await harness.browser.newContext({ locale: 'en-US', viewport: options.viewport ?? { width: 1100, height: 700 } });
  const stub = { answers: options.answers ?? {}, store: options.store ?? null, library: options.library ?? null };
  await context.addInitScript({ content: `(${STUB_SOURCE})(${JSON.stringify(stub)});` });
  await context.addInitScript(() => localStorage.setItem('ui.locale', 'en'));
  const page = await context.newPage();
  if (options.media) await routeMedia(page, options.media, options.mediaChunkBytes);
  const html =
    '<!doctype html><html lang="en"><head><meta charset="utf-8"><style>' +
    built.style.replace(/<\/style/gi, '<\\/style') +
    '</style></head><body><div id="root"></div><script>' +
    built.script.replace(/<\/script/gi, '<\\/script') +
    '</script></body></html>';
  await page.route(`${FIXTURE_ORIGIN}/`, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html }),
  );
  await page.goto(`${FIXTURE_ORIGIN}/`);
  return new AppPage(context, page);
}

// The set-up of a test file over one fixture page: one browser and the
// built page for the whole file, every opened page closed at the end.
// `open` merges the file's answers under the test's and waits for `ready`.
export function fixtureSuite(entry: URL, base: FixtureOptions, ready: string) {
  let harness: Harness;
  let built: BuiltFixture;
  const pages: AppPage[] = [];
  beforeAll(async () => {
    [harness, built] = await Promise.all([startHarness(), buildFixture(entry)]);
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
  });
  return async (options: FixtureOptions = {}): Promise<AppPage> => {
    const app = await openFixture(harness, built, { ...base, ...options, answers: { ...base.answers, ...options.answers } });
    pages.push(app);
    await app.page.waitForSelector(ready);
    return app;
  };
}
