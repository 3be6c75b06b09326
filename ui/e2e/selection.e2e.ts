import { describe, expect, it } from 'vitest';
import { fixtureSuite } from './fixture';
import type { SelectionPage } from './selection-page';

type Win = { selectionPage: SelectionPage };
// Generous: a loaded machine can take a while to draw a frame.
const POLL = { timeout: 5000 };

const LINE_HIT = {
  media_id: 21,
  work_id: 4,
  work_title: 'Rainy night',
  cover_id: null,
  media_title: 'Track 2',
  start_ms: 95_000,
  text: '雨が降る',
  translation: 'It rains',
};

describe('bulk actions and search in Chromium', () => {
  const open = fixtureSuite(
    new URL('./selection-page.tsx', import.meta.url),
    {
      answers: {
        hide_works: { value: { done: 2, files: 9, failed: [{ work_id: 12, title: 'Stuck work', code: 'WORK_UNSAFE' }] } },
        search_lines: { value: [LINE_HIT] },
        scene_search: { value: [] },
        list_roots: { value: [] },
      },
    },
    '.selection-bar',
  );

  it('removes the picked works and keeps the one that failed picked, with Undo in the note', async () => {
    const app = await open();
    const { page } = app;
    await page.getByRole('button', { name: 'Remove from library…' }).first().click();
    const dialog = page.getByRole('alertdialog', { name: 'Remove from library?' });
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent), POLL).toBe('Cancel');
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => dialog.count(), POLL).toBe(0);
    expect(await app.calls('hide_works')).toEqual([expect.objectContaining({ args: { workIds: [11, 12, 13] } })]);
    expect(await page.evaluate(() => (window as unknown as Win).selectionPage.picks())).toEqual([12]);
    const note = page.locator('.selection-note');
    await expect.poll(() => note.textContent(), POLL).toContain('Stuck work');
    expect(await note.getByRole('button', { name: 'Undo' }).count()).toBe(1);
    expect(await page.getByRole('toolbar').getAttribute('aria-label')).toBe('1 selected');
  });

  it('searches dialogue for the typed text once and opens the hit at its line', async () => {
    const app = await open();
    const { page } = app;
    await page.getByRole('tab', { name: 'Dialogue' }).click();
    await page.getByRole('searchbox', { name: 'Search' }).fill('rain');
    const hit = page.getByRole('button', { name: /Rainy night › Track 2/ });
    await hit.waitFor(POLL);
    expect((await app.calls('search_lines')).map((call) => call.args)).toEqual([{ query: 'rain', limit: 100 }]);
    await hit.click();
    expect(await page.evaluate(() => (window as unknown as Win).selectionPage.pendingSeek())).toEqual({ mediaId: 21, ms: 95_000 });
  });
});
