import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildFixture, openFixture, type BuiltFixture } from './fixture';
import { startHarness, type AppPage, type Harness } from './harness';
import { MEDIA_ORIGIN, mediaUrl } from './media';

describe('the video player in Chromium', () => {
  let harness: Harness;
  let built: BuiltFixture;
  let dir: string;
  const pages: AppPage[] = [];

  beforeAll(async () => {
    // A 10 s clip, long enough that a seek lands past what was first read.
    dir = mkdtempSync(join(tmpdir(), 'corvale-ui-players-'));
    execFileSync('ffmpeg', [
      '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25', '-t', '10',
      '-c:v', 'libvpx', '-b:v', '800k', join(dir, 'clip10.webm'),
    ]);
    [harness, built] = await Promise.all([startHarness(), buildFixture(new URL('./players-page.tsx', import.meta.url))]);
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('plays a 10 s clip through the media route and seeks with a range request', async () => {
    const asset = { url: mediaUrl('clip10'), token: 'clip10', mime: 'video/webm', kind: 'video', playback_note: null };
    const app = await openFixture(harness, built, {
      media: { clip10: { path: join(dir, 'clip10.webm'), mime: 'video/webm' } },
      mediaChunkBytes: 128 * 1024,
      answers: {
        prepare_playback: { value: asset },
        record_play: { value: 3 },
        save_progress: { value: null },
        set_playback_active: { value: null },
        release_playback: { value: null },
        analysis_failures: { value: { files: [] } },
        list_transcript: { value: { items: [], next_cursor: null } },
      },
    });
    pages.push(app);
    const { page } = app;
    const ranges: string[] = [];
    page.on('request', (request) => {
      if (request.url().startsWith(MEDIA_ORIGIN)) ranges.push(request.headers()['range'] ?? '');
    });
    await expect.poll(() => page.evaluate(() => document.querySelector('video')?.readyState ?? 0)).toBeGreaterThan(0);
    await page.click('button[aria-label="Play"]');
    await expect.poll(() => page.evaluate(() => document.querySelector('video')!.currentTime)).toBeGreaterThan(0.2);
    await page.evaluate(() => {
      const slider = document.querySelector<HTMLInputElement>('input[aria-label="Position"]')!;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setValue.call(slider, '8');
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await expect.poll(() => page.evaluate(() => document.querySelector('video')!.currentTime)).toBeGreaterThan(7.9);
    // The far end of the file comes from a range request. Whether Chromium
    // asks for it on the seek or has already read ahead while playing
    // depends on how busy the machine is, so the request is looked for
    // among all of them.
    const half = statSync(join(dir, 'clip10.webm')).size / 2;
    const startsPastHalf = (range: string) => Number(/^bytes=(\d+)-/.exec(range)?.[1] ?? -1) >= half;
    await expect.poll(() => ranges.some(startsPastHalf)).toBe(true);
  });
});
