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

  it('draws the options pop-over labels with readable contrast on its ground', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: /View & filters/ }).click();
    await page.getByLabel('Work type').waitFor();
    const ratios = await page.evaluate(() => {
      const rgb = (text: string) => (text.match(/[\d.]+/g) ?? []).map(Number);
      const luminance = ([r, g, b]: number[]) => {
        const [R, G, B] = [r, g, b].map((v) => {
          const c = v / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * R + 0.7152 * G + 0.0722 * B;
      };
      // The first ancestor with an opaque ground, else the page's white.
      const ground = (element: Element | null): number[] => {
        for (let at = element; at; at = at.parentElement) {
          const [r, g, b, a = 1] = rgb(getComputedStyle(at).backgroundColor);
          if (a > 0.9) return [r, g, b];
        }
        return [255, 255, 255];
      };
      const panel = document.querySelector('.header-popover-panel')!;
      return [...panel.querySelectorAll('label, legend, p')].map((element) => {
        const fore = luminance(rgb(getComputedStyle(element).color));
        const back = luminance(ground(element));
        const ratio = (Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05);
        return { text: element.textContent?.trim().slice(0, 24), ratio: Math.round(ratio * 10) / 10 };
      });
    });
    expect(ratios.length).toBeGreaterThan(2);
    expect(ratios.filter((entry) => entry.ratio < 4.5)).toEqual([]);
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
