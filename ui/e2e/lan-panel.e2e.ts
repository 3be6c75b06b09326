// The viewer's LAN panel in Chromium: the QR code it draws for the
// server's address is read back by a real decoder (Debian's zbarimg) from
// a screenshot, token included.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactPath, openApp, startHarness, type AppPage, type Harness } from './harness';

const ZBARIMG = process.env.CORVALE_ZBARIMG || '/usr/bin/zbarimg';
const URL_WITH_TOKEN = 'http://192.168.10.23:48123/#Zx9-tok_0aB7qLm3';

const snapshot = {
  sequence: 1, generation: 1, status: 'idle', root_id: null, discovered: 0, indexed: 0, pending: 0,
  queued_roots: [], notice: null, intake: null, skipped: 0, error: null, analysis_error: null,
};

describe('the LAN panel in Chromium', () => {
  let harness: Harness;
  let app: AppPage | undefined;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => {
    await app?.close().catch(() => {});
    await harness?.close();
  });

  it('draws a QR code of the address that a decoder reads back with its token', async () => {
    if (!existsSync(ZBARIMG)) throw new Error(`zbarimg not found at ${ZBARIMG}: run scripts/setup.sh`);
    app = await openApp(harness, {
      viewport: { width: 1160, height: 780 },
      library: { works: 3 },
      answers: {
        scan_snapshot: { value: snapshot },
        list_roots: { value: [{ id: 1, name: 'Voices', available: true, group_id: null, depth: 0 }] },
        list_tracks: { value: [{ id: 31, kind: 'audio', title: 'Rain', track_number: 1, disc_number: null, duration_ms: 60000, work_id: 1 }] },
        get_media: { value: { media: { id: 31, kind: 'audio', title: 'Rain', revision: 1, favorite: false, work_id: 1, tags: [] }, file_name: '01.mp3', work_title: 'Work 1' } },
        lan_status: { value: { running: true, info: { ip: '192.168.10.23', port: 48123, url: URL_WITH_TOKEN, token: 'Zx9-tok_0aB7qLm3' } } },
        lan_update: { value: null },
        list_transcript: { value: { items: [], next_cursor: null } },
      },
    });
    const { page } = app;
    await page.locator('.work-card').first().click();
    await page.waitForSelector('.media-viewer');
    // The running server follows the viewer's track.
    await expect.poll(async () => (await app!.calls('lan_update')).at(-1)?.args).toEqual({
      track: { mediaId: 31, title: 'Rain', durationMs: 0, lines: [] },
    });
    expect(await app.calls('lan_start')).toEqual([]);

    await page.locator('.lan-button').click();
    const code = page.locator('.lan-popover .qr-code');
    await code.waitFor();
    expect(await page.textContent('.lan-popover .lan-url')).toBe(URL_WITH_TOKEN);
    const file = artifactPath('lan-qr.png');
    await code.screenshot({ path: file });
    const decoded = execFileSync(ZBARIMG, ['--raw', '-q', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    expect(decoded.trim()).toBe(URL_WITH_TOKEN);
  });
});
