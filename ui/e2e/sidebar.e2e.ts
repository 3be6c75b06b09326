import { describe, expect, it } from 'vitest';
import { fixtureSuite, type FixtureOptions } from './fixture';
import type { SidebarPage } from './sidebar-page';

const root = (id: number, name: string, group_id: number | null = null) => ({
  id, name, available: true, group_id, depth: group_id === null ? 0 : 1,
});
const ROOTS = [root(1, 'Voices'), root(2, 'Night', 1), root(3, 'Drive')];
const row = (i: number) => ({
  media_id: i, file_name: `Circle-Track ${i}.mp3`, title: `Track ${i}`, date: null, rating: null,
  performers: [], studio: 'Circle', tags: ['asmr'],
});
const ANSWERS: FixtureOptions['answers'] = {
  list_roots: { value: ROOTS },
  shelf_list: { value: [] },
  remove_root: { value: null },
};

type Win = { sidebarPage: SidebarPage };
const POLL = { timeout: 5000 };

describe('sidebar in Chromium', () => {
  const open = fixtureSuite(new URL('./sidebar-page.tsx', import.meta.url), { answers: ANSWERS }, '.root-row[data-root-id="3"]');

  it('rescans every root, skipping a disconnected one', async () => {
    const app = await open({
      answers: { rescan_root: { sequence: [{ value: null }, { error: 'FOLDER_OFFLINE {"path":"/media/x"}' }, { value: null }] } },
    });
    await app.page.getByRole('button', { name: 'Rescan', exact: true }).click();
    await expect.poll(() => app.page.evaluate(() => (window as unknown as Win).sidebarPage.rootOps()), POLL).toEqual({
      running: false,
      offline: [2],
      error: { key: 'shell.rescanSkipped', params: { count: 1 } },
    });
    expect((await app.calls('rescan_root')).map((call) => call.args.rootId)).toEqual([1, 2, 3]);
  });

  it('previews and applies a pattern from the root menu opened at the pointer', async () => {
    const answer = (applied: number) => ({ value: { scanned: 90, matched: 80, applied, rows: Array.from({ length: 70 }, (_, i) => row(i + 1)) } });
    const app = await open({ answers: { parse_filenames: { sequence: [answer(0), answer(80)] } } });
    const drive = app.page.locator('.root-row[data-root-id="3"] .root-nav');
    const box = (await drive.boundingBox())!;
    await drive.click({ button: 'right', position: { x: 20, y: 5 } });
    const menu = app.page.locator('.context-menu');
    const spot = (await menu.boundingBox())!;
    // At the pointer, give or take the rounding of fractional pixels.
    expect(Math.abs(spot.x - (box.x + 20))).toBeLessThan(1.5);
    expect(Math.abs(spot.y - (box.y + 5))).toBeLessThan(1.5);
    await menu.getByText('Fill info from file names…').click();

    const dialog = app.page.getByRole('dialog', { name: 'Fill info from file names' });
    const input = dialog.getByRole('textbox', { name: 'File name pattern' });
    await input.fill('{studio}-{title}{ext}');
    await input.press('Enter');
    await dialog.getByText('80 of 90 match (first 70 shown)').waitFor();
    expect(await dialog.locator('tbody tr').count()).toBe(60);
    await dialog.getByRole('button', { name: 'Apply to 80' }).click();
    await dialog.getByText('Updated 80 items').waitFor();
    expect(await dialog.getByRole('button', { name: 'Apply to 80' }).isDisabled()).toBe(true);
    expect((await app.calls('parse_filenames')).map((call) => call.args)).toEqual([
      { request: { pattern: '{studio}-{title}{ext}', capitalize_title: false, root_id: 3, apply: false } },
      { request: { pattern: '{studio}-{title}{ext}', capitalize_title: false, root_id: 3, apply: true } },
    ]);
  });

  it('ignores "Remove" right after the confirmation opens and returns to all works after removing', async () => {
    const app = await open();
    const start = Date.parse('2026-01-01T00:00:00Z');
    await app.page.clock.setFixedTime(start);
    await app.page.evaluate(() => (window as unknown as Win).sidebarPage.selectRoot(2));
    await app.page.getByRole('button', { name: 'Voices menu' }).click();
    await app.page.locator('.context-menu').getByText('Remove from library…').click();
    const confirm = app.page.getByRole('alertdialog', { name: 'Remove Voices from library' });
    const yes = confirm.getByRole('button', { name: 'Remove' });

    await app.page.clock.setFixedTime(start + 399);
    await yes.click();
    expect(await app.calls('remove_root')).toEqual([]);

    await app.page.clock.setFixedTime(start + 400);
    await yes.click();
    await app.waitForCalls('remove_root');
    await expect.poll(() => app.page.evaluate(() => (window as unknown as Win).sidebarPage.rootId()), POLL).toBeNull();
    await confirm.waitFor({ state: 'detached' });
  });
});
