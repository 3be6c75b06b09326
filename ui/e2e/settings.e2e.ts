import { describe, expect, it } from 'vitest';
import { fixtureSuite } from './fixture';
import type { SettingsPage } from './settings-page';
import { INSTALLED_TRANSLATION } from './translation-answers';

type Win = { settingsPage: SettingsPage };
// Generous: a loaded machine can take a while to draw a frame.
const POLL = { timeout: 5000 };

describe('the settings in Chromium', () => {
  const open = fixtureSuite(
    new URL('./settings-page.tsx', import.meta.url),
    {
      answers: {
        'plugin:app|version': { value: '0.1.0' },
        translation_status: { value: INSTALLED_TRANSLATION },
        subtitle_pace: { value: { speed: 'normal', reason: null } },
        dlsite_settings: { value: { consented: true, genres: false, allAgesOnly: false } },
        dlsite_status: { value: { state: 'idle', done: 0, total: 0 } },
        list_exclude_patterns: { value: [] },
        list_excluded: { value: [] },
        scan_snapshot: { value: { skipped: 0, analysis_error: null } },
        organize_batches: { value: [] },
        erase_app_data: { error: 'EXCLUDED_GONE' },
      },
      viewport: { width: 1100, height: 600 },
    },
    '.settings-dialog',
  );

  it('marks Data current at the very end of the scroll and after choosing it', async () => {
    const app = await open();
    const { page } = app;
    const index = page.locator('.settings-index');
    const current = () => index.locator('[aria-current="true"]').textContent();
    await expect.poll(current, POLL).toBe('General');
    await page.locator('.settings-scroll').evaluate((area) => {
      area.scrollTop = area.scrollHeight;
    });
    await expect.poll(current, POLL).toBe('Data');
    await page.locator('.settings-scroll').evaluate((area) => {
      area.scrollTop = 0;
    });
    await expect.poll(current, POLL).toBe('General');
    await index.getByRole('button', { name: 'Library' }).click();
    await expect.poll(current, POLL).toBe('Library');
    expect(await page.evaluate(() => (window as unknown as Win).settingsPage.section())).toBe('library');
  });

  it('shows a failed erase in the dialog and leaves it usable', async () => {
    const app = await open();
    const { page } = app;
    await page.getByRole('button', { name: 'Erase all app data…' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Erase all app data?' });
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent), POLL).toBe('Cancel');
    expect(await dialog.textContent()).toContain('remove it with your package manager');
    await dialog.getByRole('button', { name: 'Erase and quit' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent(), POLL).toBe('Folder or file no longer exists');
    expect(await app.calls('erase_app_data')).toHaveLength(1);
    expect(await dialog.getByRole('button', { name: 'Erase and quit' }).isDisabled()).toBe(false);
  });
});
