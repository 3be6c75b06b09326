import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildFixture, openFixture, type BuiltFixture, type FixtureOptions } from './fixture';
import { startHarness, type AppPage, type Harness } from './harness';
import { endpointConfig } from '../src/translation/testing';
import type { SubtitlesPage } from './subtitles-page';

const work = (id: number, position: number) => ({
  work_id: id,
  media_id: id * 10,
  title: `Work ${id}`,
  rj_code: `RJ0${id}`,
  cover_id: null,
  position,
  explicit: true,
  playing: false,
  total_tracks: 2,
  transcribed_tracks: 0,
  translated_tracks: 0,
});
const QUEUE = {
  now: [],
  next: Array.from({ length: 12 }, (_, i) => work(i + 1, i + 1)),
  waiting_works: 12,
  library_rest: 0,
  paused: false,
};
const limited = (limit: number) => ({ ...QUEUE, next: QUEUE.next.slice(0, limit) });
const MB = 1_000_000;
const PACK = { state: 'installed', done_bytes: 500 * MB, total_bytes: 500 * MB, error: null, name: 'Translate', license: 'MIT' };
const STATUS = {
  enabled: true,
  targets: ['ko'],
  languages: [{ code: 'ko', label: 'Korean' }],
  runtime_ready: true,
  pack: PACK,
  asr: { enabled: false, active: false, unusable: false, pack: { ...PACK, state: 'missing', done_bytes: 0 } },
  queued: 0,
  running: 0,
  lines: 10,
  error: null,
};
const CONFIG = endpointConfig();
const ANSWERS: FixtureOptions['answers'] = {
  subtitle_queue: { value: limited(5) },
  subtitle_summary: { value: { tracks: 24, ready: 0, wanted: 24, running: 0, transcribed: 0 } },
  subtitle_pace: { value: { speed: 'normal', reason: null } },
  reorder_subtitle_queue: { value: null },
  translation_status: { value: STATUS },
  external_translation_config: { value: CONFIG },
};
const SECRET = 'sk-e2e-secret-777';

type Win = { subtitlesPage: SubtitlesPage };

describe('subtitle menu and translation settings in Chromium', () => {
  let harness: Harness;
  let built: BuiltFixture;
  const pages: AppPage[] = [];
  const open = async () => {
    const app = await openFixture(harness, built, { answers: ANSWERS });
    pages.push(app);
    await app.page.waitForSelector('[data-row-key="w3"]');
    return app;
  };
  const rowKeys = (app: AppPage) =>
    app.page.$$eval('.queue-list [data-row-key]', (rows) => rows.map((row) => row.getAttribute('data-row-key')));

  beforeAll(async () => {
    [harness, built] = await Promise.all([startHarness(), buildFixture(new URL('./subtitles-page.tsx', import.meta.url))]);
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
  });

  it('moves a row with Up on its drag handle and keeps the focus there', async () => {
    const app = await open();
    const { page } = app;
    // Held answers keep the shown order until the test answers.
    await app.answer('reorder_subtitle_queue', { hold: true });
    await page.focus('[data-row-key="w3"] [data-control="handle"]');
    await page.keyboard.press('ArrowUp');
    expect(await rowKeys(app)).toEqual(['w1', 'w3', 'w2', 'w4', 'w5']);
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement;
        return [element?.closest('[data-row-key]')?.getAttribute('data-row-key'), element?.getAttribute('data-control')];
      });
    expect(await focused()).toEqual(['w3', 'handle']);
    await page.keyboard.press('ArrowUp');
    expect(await rowKeys(app)).toEqual(['w3', 'w1', 'w2', 'w4', 'w5']);
    expect(await focused()).toEqual(['w3', 'handle']);
    const [firstCall] = await app.waitForCalls('reorder_subtitle_queue', 1);
    await app.settle(firstCall.index, { value: null });
    await app.waitForCalls('reorder_subtitle_queue', 2);
    expect((await app.calls('reorder_subtitle_queue')).map((call) => call.args.workIds)).toEqual([
      [1, 3, 2, 4, 5],
      [3, 1, 2, 4, 5],
    ]);
  });

  it('reorders by dragging a handle with the pointer', async () => {
    const app = await open();
    const { page } = app;
    const handle = await page.locator('[data-row-key="w4"] [data-control="handle"]').boundingBox();
    const first = await page.locator('[data-row-key="w1"]').boundingBox();
    await page.mouse.move(handle!.x + handle!.width / 2, handle!.y + handle!.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle!.x + handle!.width / 2, first!.y + 2, { steps: 8 });
    await page.mouse.up();
    await app.waitForCalls('reorder_subtitle_queue', 1);
    expect((await app.calls('reorder_subtitle_queue'))[0].args.workIds).toEqual([4, 1, 2, 3, 5]);
  });

  it('sends a typed key to the backend only: not the log, the cache, storage or the console', async () => {
    const app = await open();
    const { page } = app;
    const consoleText: string[] = [];
    page.on('console', (message) => consoleText.push(message.text()));
    await page.waitForSelector('text=External translation service');
    await page.getByLabel('Address').fill('https://api.example.test/v1');
    await page.getByLabel('API key').fill(SECRET);
    await app.answer('external_translation_config', {
      value: endpointConfig({ endpoint_url: 'https://api.example.test/v1', has_endpoint: true, has_key: true }),
    });
    await app.answer('set_external_translation_endpoint', { value: null });
    await page.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => page.getByLabel('API key').inputValue()).toBe('');
    await expect.poll(() => page.getByLabel('API key').getAttribute('placeholder')).toBe('Saved key kept');

    await page.getByRole('button', { name: 'Save' }).click();
    await app.waitForCalls('set_external_translation_endpoint', 2);
    const sent = (await app.calls('set_external_translation_endpoint')).map((call) => call.args);
    expect(sent).toEqual([
      { provider: 'openai', endpointUrl: 'https://api.example.test/v1', model: '', apiKey: '[redacted]' },
      { provider: 'openai', endpointUrl: 'https://api.example.test/v1', model: '', apiKey: null },
    ]);
    expect(JSON.stringify(await app.calls())).not.toContain(SECRET);
    expect(await page.evaluate(() => (window as unknown as Win).subtitlesPage.cacheText())).not.toContain(SECRET);
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toContain(SECRET);
    expect(await page.evaluate(() => JSON.stringify({ ...sessionStorage }))).not.toContain(SECRET);
    expect(consoleText.join('\n')).not.toContain(SECRET);
  });
});
