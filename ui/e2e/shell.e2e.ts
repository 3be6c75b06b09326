import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactPath, openApp, startHarness, type AppPage, type Harness } from './harness';
import { makeMediaFixtures, mediaUrl, type MediaFixtures } from './media';

const snapshot = (sequence: number, generation = 1) => ({
  sequence, generation, status: 'idle', root_id: null, discovered: 0, indexed: 0, pending: 0,
  queued_roots: [], notice: null, intake: null, skipped: 0, error: null, analysis_error: null,
});
const root = (id: number, name: string, group_id: number | null = null) => ({ id, name, available: true, group_id, depth: 0 });

// The whole interface over the stub bridge's scripted library.
describe('the application shell in Chromium', () => {
  let harness: Harness;
  let media: MediaFixtures;
  const pages: AppPage[] = [];
  const open = async (options: Parameters<typeof openApp>[1]) => {
    const app = await openApp(harness, { viewport: { width: 1160, height: 780 }, ...options });
    pages.push(app);
    return app;
  };

  beforeAll(async () => {
    media = makeMediaFixtures();
    harness = await startHarness();
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
    media?.dispose();
  });

  it('shows the sidebar and the works grid of a library of 2,000 items, and the files for a kind filter', async () => {
    const app = await open({
      library: { works: 2000, media: 2000 },
      answers: { scan_snapshot: { value: snapshot(1) }, list_roots: { value: [root(1, 'Voices'), root(2, 'Night', 1)] } },
    });
    const { page } = app;
    await page.waitForSelector('.work-card');
    await page.waitForSelector('.side .root-row');
    await expect.poll(() => page.textContent('.library-header')).toContain('2,000');
    await page.screenshot({ path: artifactPath('shell-works.png') });
    const works = await app.calls('list_works');
    expect(works[0].args.filter).toMatchObject({ query: '', semantic_ids: null, needs_review: false, sort: null });
    expect(await app.calls('set_drop_target')).toEqual([expect.objectContaining({ args: { rootId: null } })]);

    // A work opens in the viewer on its first track; Escape closes it.
    await app.answer('list_tracks', { value: [
      { id: 31, kind: 'audio', title: 'Rain', track_number: 1, disc_number: null, duration_ms: 60000, work_id: 1 },
      { id: 32, kind: 'audio', title: 'Rain', track_number: 1, disc_number: null, duration_ms: 61500, work_id: 1 },
      { id: 33, kind: 'audio', title: 'Night', track_number: 2, disc_number: null, duration_ms: 90000, work_id: 1 },
    ] });
    await app.answer('get_media', { value: { media: { id: 31, kind: 'audio', title: 'Rain', revision: 1, favorite: false, work_id: 1, tags: [] }, file_name: '01.mp3', work_title: 'Work 1' } });
    await page.locator('.work-card').first().click();
    await page.waitForSelector('.media-viewer');
    await expect.poll(() => page.locator('.viewer-tracks li').count()).toBe(2);
    expect(await page.textContent('.viewer-heading h2')).toBe('Work 1');
    // The built bundle draws the player's controls as sized SVG icons.
    const controls = page.locator('.media-viewer .audio-controls');
    for (const name of ['Previous track', 'Play', 'Next track', 'Full screen', 'Mute', 'Line list', 'Subtitle settings']) {
      const box = await controls.getByRole('button', { name, exact: true }).locator('svg.icon').boundingBox();
      expect(box && Math.min(box.width, box.height), name).toBeGreaterThanOrEqual(8);
    }
    await page.screenshot({ path: artifactPath('shell-viewer.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.media-viewer').count()).toBe(0);

    // A kind filter from the sidebar shows the files grid.
    await page.getByRole('button', { name: 'Audio' }).first().click();
    await page.waitForSelector('.media-card');
    expect((await app.calls('list_media')).at(-1)?.args.filter).toMatchObject({ kind: 'audio' });
  });

  it("keeps the viewer's player controls in place while a line shows as playback starts and ends", async () => {
    const asset = { url: mediaUrl('tone'), token: 'tone', mime: 'audio/wav', kind: 'audio', playback_note: null };
    const line = { id: 1, start_ms: 400, end_ms: 1400, display_start_ms: 400, display_end_ms: 1400, text: 'こんにちは' };
    const app = await open({
      library: { works: 3 },
      media: { tone: media.tone },
      answers: {
        scan_snapshot: { value: snapshot(1) },
        list_roots: { value: [root(1, 'Voices')] },
        list_tracks: { value: [{ id: 31, kind: 'audio', title: 'Rain', track_number: 1, disc_number: null, duration_ms: 2000, work_id: 1 }] },
        get_media: { value: { media: { id: 31, kind: 'audio', title: 'Rain', revision: 1, favorite: false, work_id: 1, tags: [] }, file_name: '01.wav', work_title: 'Work 1' } },
        list_transcript: { value: { items: [line], next_cursor: null } },
        prepare_playback: { value: asset },
        record_play: { value: 11 },
        save_progress: { value: null },
        set_playback_active: { value: null },
        release_playback: { value: null },
      },
    });
    const { page } = app;
    await page.waitForSelector('.work-card');
    await page.locator('.work-card').first().click();
    await page.waitForSelector('.media-viewer .audio-now', { state: 'attached' });
    // The gear's place: the player grows upwards from the viewer's foot,
    // so any room the line took or gave back would move it.
    const gear = () =>
      page.evaluate(() => {
        const box = document.querySelector('.media-viewer .subtitle-settings-anchor > button')!.getBoundingClientRect();
        return [Math.round(box.left), Math.round(box.top)];
      });
    const before = await gear();
    await page.click('.audio-controls button[aria-label="Play"]');
    await page.waitForSelector('.audio-caption[data-cue="1"]', { state: 'attached' });
    expect(await gear()).toEqual(before);
    await expect.poll(() => page.evaluate(() => document.querySelector('audio')!.ended)).toBe(true);
    expect(await page.locator('.audio-caption[data-cue]').count()).toBe(0);
    expect(await gear()).toEqual(before);
  });

  it('selects the root a folder drop adds while adding, and shows the drop overlay while dragging', async () => {
    const app = await open({
      answers: {
        scan_snapshot: { value: snapshot(1) },
        list_roots: { sequence: [{ value: [root(1, 'Voices')] }, { value: [root(1, 'Voices')] }, { value: [root(1, 'Voices'), root(5, 'Dropped')] }] },
        set_drop_target: { value: null },
      },
      library: { works: 3 },
    });
    const { page } = app;
    await page.waitForSelector('.work-card');
    await page.getByRole('button', { name: 'Add folder' }).click();
    await page.waitForSelector('.empty-state');
    await app.emit('drag-drop', { type: 'enter' });
    await expect.poll(() => page.textContent('.shell-drop-overlay')).toBe('Add as new folder');
    await app.emit('drag-drop', { type: 'drop', paths: ['/music/Dropped'] });
    await expect.poll(() => page.locator('.shell-drop-overlay').count()).toBe(0);
    await expect.poll(() => page.textContent('.header-title'), { timeout: 20_000 }).toContain('Dropped');
    expect((await app.calls('set_drop_target')).at(-1)?.args).toEqual({ rootId: 5 });
  });
});
