// The scroll benchmark: the same flings in Chromium (through the test
// harness) and, when CORVALE_WEBKIT_FLING names the bench_ui_fling_webkit
// driver, in WebKitGTK under Xvfb. Prints one line per browser and
// scenario; asserts nothing about speed.
//
//   npm run bench:fling
//   CORVALE_WEBKIT_FLING=../build/test/bench/ui_fling/bench_ui_fling_webkit npm run bench:fling
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildFixture, openFixture, type BuiltFixture } from '../../e2e/fixture';
import { startHarness, type Harness } from '../../e2e/harness';
import type { FlingResult } from './fling-page';

const STUB_SOURCE = readFileSync(fileURLToPath(new URL('../../e2e/stub-bridge.js', import.meta.url)), 'utf8');
const LIBRARY = { media: 100_000, latencyMs: 2 };

function report(browser: string, results: FlingResult[]): void {
  for (const r of results)
    console.log(
      `${browser} ${r.scenario}: ${r.frames} frames, p95 ${r.p95FrameMs} ms, max ${r.maxFrameMs} ms, long tasks ${r.longTasks} (${r.longTaskSource})`,
    );
}

// A self-contained page for the WebKitGTK driver: the stub bridge, the
// automatic run, the style and the bundle inline.
function webkitPage(built: BuiltFixture): string {
  const stub = `(${STUB_SOURCE})(${JSON.stringify({ answers: {}, library: LIBRARY })});`;
  return (
    '<!doctype html><html lang="en"><head><meta charset="utf-8"><style>' +
    built.style.replace(/<\/style/gi, '<\\/style') +
    '</style><script>' +
    `localStorage.setItem('ui.locale','en');window.__flingAuto=true;${stub}`.replace(/<\/script/gi, '<\\/script') +
    '</script></head><body><div id="root"></div><script>' +
    built.script.replace(/<\/script/gi, '<\\/script') +
    '</script></body></html>'
  );
}

describe('fling through the files grid', () => {
  let harness: Harness;
  let built: BuiltFixture;

  beforeAll(async () => {
    [harness, built] = await Promise.all([startHarness(), buildFixture(new URL('./fling-page.tsx', import.meta.url))]);
  });
  afterAll(async () => {
    await harness?.close();
  });

  it('in Chromium', async () => {
    const app = await openFixture(harness, built, { library: LIBRARY, viewport: { width: 1100, height: 700 } });
    try {
      const results = (await app.page.evaluate(() =>
        (window as unknown as { flingBench: { runAll(): Promise<unknown> } }).flingBench.runAll(),
      )) as FlingResult[];
      report('chromium', results);
      expect(results.map((r) => r.scenario)).toEqual(['paged', 'flat']);
    } finally {
      await app.close();
    }
  });

  // Run without blocking the test worker, which must keep answering its
  // runner while the driver works.
  it.runIf(process.env.CORVALE_WEBKIT_FLING)('in WebKitGTK under Xvfb', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'corvale-fling-'));
    try {
      const page = join(dir, 'fling.html');
      writeFileSync(page, webkitPage(built));
      const run = await promisify(execFile)('xvfb-run', ['-a', process.env.CORVALE_WEBKIT_FLING!, page], {
        encoding: 'utf8',
        timeout: 180_000,
      });
      const results = JSON.parse(run.stdout) as FlingResult[];
      report('webkitgtk', results);
      expect(results.map((r) => r.scenario)).toEqual(['paged', 'flat']);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
