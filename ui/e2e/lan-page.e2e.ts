// The LAN listening page in Chromium at a phone's size. The LAN server is
// not built yet, so its three routes are answered here as the page expects
// them; the page itself is the file the program embeds.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';
import { makeMediaFixtures, type MediaFixtures } from './media';

const PAGE = readFileSync(fileURLToPath(new URL('../../src/lan/listening_page.html', import.meta.url)), 'utf8');
const ORIGIN = 'http://phone.corvale.localhost';

interface Server {
  track: unknown;
  lines: unknown[];
  // Answers 403 to this many track polls first.
  failTrack: number;
  requests: string[];
}

describe('the LAN listening page', () => {
  let harness: Harness;
  let media: MediaFixtures;
  beforeAll(async () => {
    harness = await startHarness();
    media = makeMediaFixtures();
  });
  afterAll(async () => {
    await harness?.close();
    media?.dispose();
  });

  async function open(hash: string, options: { locale?: string; server?: Partial<Server>; clock?: boolean } = {}) {
    const context = await harness.browser.newContext({ locale: options.locale ?? 'en-US', viewport: { width: 390, height: 844 } });
    if (options.clock) {
      await context.clock.install({ time: new Date('2026-01-02T03:04:05Z') });
      await context.clock.pauseAt(new Date('2026-01-02T03:04:05Z'));
    }
    const server: Server = { track: { ready: false }, lines: [], failTrack: 0, requests: [], ...options.server };
    const page = await context.newPage();
    await page.route(`${ORIGIN}/**`, async (route: Route) => {
      const url = new URL(route.request().url());
      if (url.pathname === '/') return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: PAGE });
      server.requests.push(`${url.pathname}${url.search}`);
      if (url.searchParams.get('token') !== 'tok') return route.fulfill({ status: 403, body: 'forbidden' });
      if (url.pathname === '/api/track') {
        if (server.failTrack > 0) {
          server.failTrack -= 1;
          return route.fulfill({ status: 403, body: 'forbidden' });
        }
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(server.track) });
      }
      if (url.pathname === '/api/subtitles')
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ lines: server.lines }) });
      if (url.pathname === '/api/audio') return route.fulfill({ status: 200, path: media.tone.path, contentType: 'audio/wav' });
      return route.fulfill({ status: 404 });
    });
    await page.goto(`${ORIGIN}/${hash}`);
    return { page, server, close: () => context.close() };
  }
  const text = (page: Page, id: string) => page.textContent(`#${id}`);
  const visible = (page: Page, id: string) => page.isVisible(`#${id}`);

  it('asks to be opened from the app, without any request, when the token is missing or blank', async () => {
    for (const hash of ['', '#%20%20']) {
      const app = await open(hash);
      await expect.poll(() => text(app.page, 'hint')).toBe('Open this from the app on your computer.');
      await app.page.waitForTimeout(300);
      expect(app.server.requests).toEqual([]);
      expect(await visible(app.page, 'controls')).toBe(false);
      await app.close();
    }
  });

  it('picks its language from the browser', async () => {
    const cases: [string, string][] = [
      ['ja-JP', 'パソコンでトラックを開くとここで再生できます。'],
      ['zh-TW', '在电脑上打开曲目即可在此收听。'],
      ['pt-BR', 'Open a track on your computer to listen here.'],
    ];
    for (const [locale, none] of cases) {
      const app = await open('#tok', { locale });
      await expect.poll(() => text(app.page, 'hint')).toBe(none);
      await app.close();
    }
  });

  it('shows the lost hint only from the third failed poll', async () => {
    const app = await open('#tok', { clock: true, server: { failTrack: 2, track: { ready: false } } });
    await app.page.clock.runFor(100);
    await app.page.clock.runFor(3000);
    expect(await text(app.page, 'hint')).not.toContain('Connection lost');
    await app.page.clock.runFor(3000);
    await expect.poll(() => text(app.page, 'hint')).toBe('Open a track on your computer to listen here.');
    await app.close();

    const wrong = await open('#bad', { clock: true });
    await wrong.page.clock.runFor(100);
    await wrong.page.clock.runFor(3000);
    expect(await text(wrong.page, 'hint')).toBe('');
    await wrong.page.clock.runFor(3000);
    await expect.poll(() => text(wrong.page, 'hint')).toBe('Connection lost. Keep the app open and stay on the same Wi-Fi.');
    await wrong.close();
  });

  it('shows a track as text, reloads on a new gen, and picks the line of the position', async () => {
    const title = '<img src=x onerror="window.__ran=1">';
    const app = await open('#tok', {
      clock: true,
      server: {
        track: { ready: true, gen: 1, title },
        lines: [
          { startMs: 0, endMs: 0, jp: 'A', translation: 'a' },
          { startMs: 5000, endMs: 6000, jp: 'B', translation: '' },
        ],
      },
    });
    const { page, server } = app;
    await page.clock.runFor(100);
    await expect.poll(() => text(page, 'title')).toBe(`· ${title}`);
    expect(await page.title()).toBe(`Quillory · ${title}`);
    expect(await page.evaluate(() => (window as { __ran?: number }).__ran ?? 0)).toBe(0);
    expect(await page.$$eval('#title img', (nodes) => nodes.length)).toBe(0);
    await expect.poll(() => text(page, 'jp')).toBe('A');
    await page.evaluate(() => (window as unknown as { __lanPage: { renderLine(ms: number): void } }).__lanPage.renderLine(5500));
    expect([await text(page, 'jp'), await text(page, 'tr')]).toEqual(['B', '']);
    await page.evaluate(() => (window as unknown as { __lanPage: { renderLine(ms: number): void } }).__lanPage.renderLine(7000));
    expect([await text(page, 'jp'), await text(page, 'tr')]).toEqual(['A', 'a']);

    // The same gen again: nothing reloads; a new gen reloads paused at 0.
    const audioLoads = () => server.requests.filter((r) => r.startsWith('/api/subtitles')).length;
    const before = audioLoads();
    await page.clock.runFor(3000);
    expect(audioLoads()).toBe(before);
    server.track = { ready: true, gen: 2, title: '' };
    await page.clock.runFor(3000);
    await expect.poll(audioLoads).toBe(before + 1);
    expect(await page.title()).toBe('Quillory');
    expect(await text(page, 'title')).toBe('');
    expect(await page.$eval('#audio', (el) => [(el as HTMLAudioElement).paused, (el as HTMLAudioElement).currentTime])).toEqual([true, 0]);
    await app.close();
  });

  it('formats times and pauses at the end of a sleep timer', async () => {
    const app = await open('#tok', { clock: true, server: { track: { ready: true, gen: 1, title: 't' } } });
    const { page } = app;
    await page.clock.runFor(100);
    const fmt = (s: number) => page.evaluate((v) => (window as unknown as { __lanPage: { fmt(s: number): string } }).__lanPage.fmt(v), s);
    expect([await fmt(0), await fmt(125.7), await fmt(4530), await fmt(-3), await fmt(NaN)]).toEqual(['0:00', '2:05', '75:30', '0:00', '0:00']);
    await expect.poll(() => visible(page, 'controls')).toBe(true);
    await page.evaluate(() => {
      const audio = document.getElementById('audio') as HTMLAudioElement & { pausedCalls?: number };
      audio.pausedCalls = 0;
      const pause = audio.pause.bind(audio);
      audio.pause = () => {
        audio.pausedCalls = (audio.pausedCalls ?? 0) + 1;
        pause();
      };
    });
    await page.selectOption('#sleep', '15');
    await page.clock.runFor(15 * 60_000 - 1500);
    expect(await page.$eval('#audio', (el) => (el as HTMLAudioElement & { pausedCalls?: number }).pausedCalls)).toBe(0);
    await page.clock.runFor(2000);
    expect(await page.$eval('#audio', (el) => (el as HTMLAudioElement & { pausedCalls?: number }).pausedCalls)).toBe(1);
    expect(await page.$eval('#sleep', (el) => (el as HTMLSelectElement).value)).toBe('0');
    await app.close();
  });
});
