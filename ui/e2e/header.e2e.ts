import { describe, expect, it } from 'vitest';
import { fixtureSuite } from './fixture';
import type { HeaderPage } from './header-page';
import { INSTALLED_TRANSLATION } from './translation-answers';

type Win = { headerPage: HeaderPage };
// Generous: a loaded machine can take a while to draw a frame.
const POLL = { timeout: 5000 };

describe('the library header in Chromium', () => {
  const open = fixtureSuite(
    new URL('./header-page.tsx', import.meta.url),
    {
      answers: {
        transcript_progress: { value: { total: 0, done: 0, waiting: 0, redo: 0 } },
        translation_status: { value: INSTALLED_TRANSLATION },
        analysis_failures: { value: { count: 0, files: [] } },
        subtitle_queue: { value: { now: [], next: [], waiting_works: 0, library_rest: 0, paused: false } },
        subtitle_summary: { value: { tracks: 0, ready: 0, wanted: 0, running: 0, transcribed: 0 } },
        subtitle_pace: { value: { speed: 'normal', reason: null } },
        dlsite_status: { value: { state: 'idle', done: 0, total: 0 } },
        dlsite_settings: { value: { consented: true, genres: false, allAgesOnly: false } },
        library_work_types: { value: [{ work_type: 'SOU', label: 'Voice', works: 5 }] },
        library_classifications: { value: {} },
        prepare_subtitles: { value: null },
        set_subtitles_paused: { value: null },
        'plugin:window|has_tray': { value: false },
      },
    },
    '.library-header',
  );

  it('shows the idle line for a partial analysis and picks a work type from the options', async () => {
    const app = await open();
    const { page } = app;
    const line = page.locator('.activity-status');
    await expect.poll(() => line.textContent(), POLL).toContain('2 unreadable files');
    expect(await line.getAttribute('data-form')).toBe('idle');
    expect(await page.getByRole('button', { name: 'Hide to tray' }).count()).toBe(0);
    await page.getByRole('button', { name: /View & filters/ }).click();
    const type = page.getByLabel('Work type');
    await expect.poll(() => type.locator('option').count(), POLL).toBe(2);
    await type.selectOption('SOU');
    expect(await page.evaluate(() => (window as unknown as Win).headerPage.view().workType)).toBe('SOU');
    await expect.poll(() => page.locator('.header-chips').textContent(), POLL).toContain('Type: SOU');
  });

  it('asks to pick works first, then sends the picked ones to the front of the queue', async () => {
    const app = await open();
    const { page } = app;
    await page.getByRole('button', { name: 'Translate', exact: true }).click();
    expect(await page.evaluate(() => (window as unknown as Win).headerPage.picking())).toBe(true);
    await expect.poll(() => page.locator('.selection-note').textContent(), POLL).toContain('Select works, then choose Translate.');
    await page.evaluate(() => (window as unknown as Win).headerPage.pick([3, 4]));
    await page.getByRole('button', { name: 'Translate (2)' }).click();
    const dialog = page.locator('.translate-confirm');
    await expect.poll(() => dialog.textContent(), POLL).toContain('Subtitle language: Korean');
    await dialog.getByRole('button', { name: 'Start translation' }).click();
    await expect.poll(() => dialog.count(), POLL).toBe(0);
    expect((await app.calls('prepare_subtitles')).map((call) => call.args)).toEqual([{ scope: { work_ids: [3, 4], front: true } }]);
    expect((await app.calls('set_subtitles_paused')).map((call) => call.args)).toEqual([{ paused: false }]);
  });
});
