// The works grid's fling in the built interface (the production bundle the
// desktop program embeds: CORVALE_UI_DIST, else ui/dist) against its
// plain-HTML floor: the same page as the interface drew it, its rows placed
// by a few lines of plain script instead of the interface's components. Both run in Chromium and, when CORVALE_WEBKIT_FLING names the
// bench_ui_fling_webkit driver, in WebKitGTK under Xvfb. Prints one line
// per browser and page; asserts nothing about speed.
//
//   CORVALE_UI_DIST=../build/test/src/shell/ui-dist \
//   CORVALE_WEBKIT_FLING=../build/test/bench/ui_fling/bench_ui_fling_webkit \
//   npm run bench:fling -- works-fling
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, startHarness, type Harness } from '../../e2e/harness';
import { distDir } from '../../e2e/server';

const STUB_SOURCE = readFileSync(fileURLToPath(new URL('../../e2e/stub-bridge.js', import.meta.url)), 'utf8');
const FLING_SOURCE = readFileSync(fileURLToPath(new URL('./fling-run.js', import.meta.url)), 'utf8');
const WORKS = Number(process.env.CORVALE_FLING_WORKS) || 10_000;
const LIBRARY = { works: WORKS, latencyMs: 2 };
const VIEWPORT = { width: 1100, height: 700 };
// Answers the interface reads at start that the library service does not
// make up: one folder, nothing scanning.
const ANSWERS = {
  list_roots: { value: [{ id: 1, name: 'Voices', available: true, group_id: null, depth: 0 }] },
  scan_snapshot: {
    value: {
      sequence: 1, generation: 1, status: 'idle', root_id: null, discovered: 0, indexed: 0, pending: 0,
      queued_roots: [], notice: null, intake: null, skipped: 0, error: null, analysis_error: null,
    },
  },
  shelf_list: { value: [] },
};

interface FlingResult {
  scenario: string;
  frames: number;
  p50FrameMs: number;
  p95FrameMs: number;
  maxFrameMs: number;
  over50Ms: number;
  cards: number;
  scrolledPx: number;
}

function report(browser: string, results: FlingResult[]): void {
  for (const r of results)
    console.log(
      `${browser} works grid ${r.scenario}: ${r.frames} frames, p50 ${r.p50FrameMs} ms, p95 ${r.p95FrameMs} ms, ` +
        `max ${r.maxFrameMs} ms, ${r.over50Ms} frames over 50 ms (${r.cards} cards drawn at the end, ${r.scrolledPx} px)`,
    );
}

const flingCall = (scenario: string, auto: boolean) => `(${FLING_SOURCE})(${JSON.stringify({ scenario, auto })});`;
const inlineScript = (text: string) => text.replace(/<\/script/gi, '<\\/script');
const inlineStyle = (text: string) => text.replace(/<\/style/gi, '<\\/style');

// The built interface's page, self-contained for a file: URL: its style
// and its entry script inline, the stub bridge and the fling first. The
// chunks of the views closed at start are left out: the grid needs none of
// them, and from a file: URL the page could not load them.
function builtFiles(dir: string): { html: string; script: string; style: string } {
  const assets = readdirSync(join(dir, 'assets')).filter((name) => name.startsWith('index-'));
  const read = (ext: string) => assets.filter((name) => name.endsWith(ext)).map((name) => readFileSync(join(dir, 'assets', name), 'utf8')).join('\n');
  return { html: readFileSync(join(dir, 'index.html'), 'utf8'), script: read('.js'), style: read('.css') };
}

function webkitAppPage(dir: string): string {
  const { script, style } = builtFiles(dir);
  const stub = `(${STUB_SOURCE})(${JSON.stringify({ answers: ANSWERS, library: LIBRARY })});`;
  return (
    '<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="color-scheme" content="light"><style>' +
    inlineStyle(style) +
    '</style><script>' +
    inlineScript(`localStorage.setItem('ui.locale','en');${stub}${flingCall('built interface', true)}`) +
    '</script></head><body><div id="root"></div><script type="module">' +
    inlineScript(script) +
    '</script></body></html>'
  );
}

// What the floor page is made from, read from the interface as it drew the
// grid: the document without its scripts, the first row of cards and the
// row pitch.
interface Drawn {
  documentHtml: string;
  rowHtml: string;
  rowHeight: number;
  columns: number;
}

const ROWS_MARK = '<!--floor-rows-->';

async function readDrawn(app: Awaited<ReturnType<typeof openApp>>): Promise<Drawn> {
  return app.page.evaluate((mark) => {
    const clone = document.documentElement.cloneNode(true) as HTMLElement;
    for (const node of Array.from(clone.querySelectorAll('script, link'))) node.remove();
    const rows = clone.querySelector('[data-grid="works"] .grid-rows') as HTMLElement;
    const first = document.querySelector('[data-grid="works"] .grid-row') as HTMLElement;
    const columns = first.children.length;
    rows.replaceChildren(document.createComment(mark.slice(4, -3)));
    return {
      documentHtml: '<!doctype html>' + clone.outerHTML,
      rowHtml: first.outerHTML,
      rowHeight: parseFloat(first.style.height),
      columns,
    };
  }, ROWS_MARK);
}

// The same rows placed by a few lines of plain script: a fixed set of row
// elements copied from the drawn row, moved under the visible area on each
// scroll and given their works' codes and titles; no framework, no bridge,
// no pictures asked for. The style inline.
const FLOOR_ROWS_SOURCE = `(function placeRows(o) {
  'use strict';
  const rows = document.querySelector('[data-grid="works"] .grid-rows');
  const scroller = rows.closest('.grid-scroll');
  const template = document.createElement('template');
  template.innerHTML = o.rowHtml;
  const pool = [];
  const size = Math.ceil(scroller.clientHeight / o.rowHeight) + 2 * o.overscan + 1;
  for (let at = 0; at < size; at += 1) {
    const el = template.content.firstElementChild.cloneNode(true);
    rows.appendChild(el);
    pool.push({ el, index: -1, titles: el.querySelectorAll('.card-title'), codes: el.querySelectorAll('.card-badge.is-code') });
  }
  const place = () => {
    const first = Math.max(0, Math.floor(scroller.scrollTop / o.rowHeight) - o.overscan);
    for (let at = 0; at < size; at += 1) {
      const index = first + at;
      const row = pool[index % size];
      if (row.index === index) continue;
      row.index = index;
      row.el.style.transform = 'translateY(' + index * o.rowHeight + 'px)';
      row.el.style.visibility = index < o.count ? '' : 'hidden';
      row.titles.forEach((title, column) => { title.textContent = 'Work ' + (index * o.columns + column + 1); });
      row.codes.forEach((code, column) => { code.textContent = 'RJ' + String(1000000 + index * o.columns + column + 1).padStart(8, '0'); });
    }
  };
  scroller.addEventListener('scroll', place, { passive: true });
  place();
})`;

function floorPage(drawn: Drawn, style: string, auto: boolean): string {
  const count = Math.ceil(WORKS / drawn.columns);
  const placing = `(${FLOOR_ROWS_SOURCE})(${JSON.stringify({ rowHtml: drawn.rowHtml, rowHeight: drawn.rowHeight, columns: drawn.columns, count, overscan: 2 })});`;
  const head = `<style>${inlineStyle(style)}</style><script>${inlineScript(flingCall('plain-HTML floor', auto))}</script>`;
  return drawn.documentHtml
    .replace('<head>', `<head>${head}`)
    .replace(/(<div class="grid-rows"[^>]*style="height: )[^"]*"/, `$1${count * drawn.rowHeight}px;"`)
    .replace('</body>', `<script>${inlineScript(placing)}</script></body>`);
}

describe('fling through the works grid against its plain-HTML floor', () => {
  let harness: Harness;
  let drawn: Drawn;
  let dir: string;

  beforeAll(async () => {
    harness = await startHarness();
    dir = mkdtempSync(join(tmpdir(), 'corvale-works-fling-'));
  });
  afterAll(async () => {
    await harness?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('in Chromium', async () => {
    const app = await openApp(harness, { answers: ANSWERS, library: LIBRARY, viewport: VIEWPORT, storage: { 'ui.locale': 'en' } });
    let built: FlingResult;
    try {
      await app.page.waitForSelector('[data-grid="works"] .work-card');
      drawn = await readDrawn(app);
      await app.page.evaluate(flingCall('built interface', false));
      built = (await app.page.evaluate(() => (window as unknown as { flingRun(): Promise<unknown> }).flingRun())) as FlingResult;
    } finally {
      await app.close();
    }
    const context = await harness.browser.newContext({ viewport: VIEWPORT });
    try {
      const page = await context.newPage();
      await page.setContent(floorPage(drawn, builtFiles(distDir()).style, false));
      const floor = (await page.evaluate(() => (window as unknown as { flingRun(): Promise<unknown> }).flingRun())) as FlingResult;
      report('chromium', [floor, built]);
      expect(floor.scrolledPx).toBe(built.scrolledPx);
    } finally {
      await context.close();
    }
  });

  // Run without blocking the test worker, which must keep answering its
  // runner while the driver works.
  it.runIf(process.env.CORVALE_WEBKIT_FLING)('in WebKitGTK under Xvfb', async () => {
    expect(drawn, 'the Chromium run reads the floor page').toBeDefined();
    const run = async (name: string, html: string): Promise<FlingResult[]> => {
      const page = join(dir, name);
      writeFileSync(page, html);
      const out = await promisify(execFile)('xvfb-run', ['-a', process.env.CORVALE_WEBKIT_FLING!, page], {
        encoding: 'utf8',
        timeout: 180_000,
        maxBuffer: 1 << 20,
      });
      return JSON.parse(out.stdout) as FlingResult[];
    };
    const floor = await run('floor.html', floorPage(drawn, builtFiles(distDir()).style, true));
    const built = await run('app.html', webkitAppPage(distDir()));
    report('webkitgtk', [...floor, ...built]);
  });
});
