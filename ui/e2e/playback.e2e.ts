import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildFixture, openFixture, type BuiltFixture } from './fixture';
import { startHarness, type AppPage, type Harness } from './harness';
import { makeMediaFixtures, mediaUrl, type MediaFixtures } from './media';

describe('the playback controller in Chromium', () => {
  let harness: Harness;
  let built: BuiltFixture;
  let media: MediaFixtures;
  const pages: AppPage[] = [];

  beforeAll(async () => {
    media = makeMediaFixtures();
    [harness, built] = await Promise.all([startHarness(), buildFixture(new URL('./playback-page.tsx', import.meta.url))]);
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
    media?.dispose();
  });

  it('sends a play receipt and a final save when a real audio element plays a track to its end', async () => {
    const asset = { url: mediaUrl('tone'), token: 'tone', mime: 'audio/wav', kind: 'audio', playback_note: null };
    const app = await openFixture(harness, built, {
      media: { tone: media.tone },
      answers: {
        prepare_playback: { value: asset },
        record_play: { value: 11 },
        save_progress: { value: null },
        set_playback_active: { value: null },
        release_playback: { value: null },
      },
    });
    pages.push(app);
    const { page } = app;
    await page.click('button:has-text("play"):not([disabled])');
    await expect.poll(() => page.textContent('[data-testid=ended]')).toBe('1');

    expect((await app.calls('record_play')).map((call) => call.args)).toEqual([{ mediaId: 1 }]);
    const saves = (await app.calls('save_progress')).map((call) => call.args);
    expect(saves).toHaveLength(1);
    expect(saves[0]).toMatchObject({ mediaId: 1, playId: 11, resumeMs: null });
    expect(saves[0].playedDeltaMs).toBeGreaterThan(1500);
    expect(saves[0].playedDeltaMs).toBeLessThanOrEqual(2000);
    const active = (await app.calls('set_playback_active')).map((call) => call.args);
    expect(active[0]).toEqual({ token: 'tone', active: true });
    expect(active.at(-1)).toEqual({ token: 'tone', active: false });
    expect(await page.textContent('[data-testid=error]')).toBe('');
  });
});
