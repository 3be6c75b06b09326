import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildFixture, openFixture, type BuiltFixture, type FixtureOptions } from './fixture';
import { startHarness, type AppPage, type Harness } from './harness';
import type { StorePage } from './store-page';

type Win = {
  storePage: StorePage;
  __corvaleStub: { store: { step(n: number): void; hold(on: boolean): void; queue(): number[]; overlaps(): string[] } };
};
const WORKS = [1, 2, 3].map((id) => ({ id, title: `Work ${id}`, rj_code: `RJ0100000${id}`, track_count: 2 }));
const ANSWERS: FixtureOptions['answers'] = {
  list_works: { value: { items: WORKS, total: WORKS.length, next_offset: null } },
};
const POLL = { timeout: 10_000 };

describe('store lookups in Chromium', () => {
  let harness: Harness;
  let built: BuiltFixture;
  let app: AppPage | null = null;

  const open = async (options: FixtureOptions) => {
    app = await openFixture(harness, built, { answers: ANSWERS, ...options });
    await app.page.waitForSelector('.store-card');
    return app;
  };
  const line = (page: AppPage) => page.page.locator('.fx-status').textContent();
  const queue = (page: AppPage) => page.page.evaluate(() => (window as unknown as Win).__corvaleStub.store.queue());
  const step = (page: AppPage, n: number) =>
    page.page.evaluate((count) => (window as unknown as Win).__corvaleStub.store.step(count), n);
  const chained = async (page: AppPage) =>
    (await page.calls()).map((call) => call.command).filter((c) => c === 'dlsite_fetch' || c === 'dlsite_cancel' || c === 'set_dlsite_settings');

  beforeAll(async () => {
    [harness, built] = await Promise.all([startHarness(), buildFixture(new URL('./store-page.tsx', import.meta.url))]);
  });
  afterEach(async () => {
    if (app) {
      // The scripted service saw no two chained calls at once.
      expect(await app.page.evaluate(() => (window as unknown as Win).__corvaleStub.store.overlaps())).toEqual([]);
      await app.close();
      app = null;
    }
  });
  afterAll(async () => {
    await harness?.close();
  });

  it('asks for consent, looks up, pauses, survives a reload and resumes the same works', async () => {
    const page = await open({ store: { settings: { consented: false } } });
    await page.page.locator('.store-card .store-fetch-button').click();
    await page.page.waitForSelector('.store-fetch-dialog');
    expect(await page.page.locator('.store-fetch-dialog .store-lead').textContent()).toBe(
      'RJ work IDs recognized in 3 audio works.',
    );
    await page.page.locator('.store-fetch-dialog .is-primary').click();
    await expect.poll(() => queue(page), POLL).toEqual([1, 2, 3]);
    expect(await chained(page)).toEqual(['set_dlsite_settings', 'dlsite_fetch']);
    expect((await page.calls('set_dlsite_settings'))[0].args).toEqual({ settings: { consented: true } });

    await step(page, 1);
    await expect.poll(() => line(page), POLL).toBe('DLsite lookup 1/3');
    expect(await page.page.locator('.store-live').textContent()).toContain('about 1 min');
    await page.page.getByRole('button', { name: 'Pause' }).click();
    await expect.poll(() => line(page), POLL).toBe('Info paused 1/3');
    await expect.poll(() => queue(page), POLL).toEqual([]);

    await page.page.reload();
    await page.page.waitForSelector('.store-card');
    await expect.poll(() => line(page), POLL).toBe('Info paused 1/3');
    const startedAt = await page.page.evaluate(() => (window as unknown as Win).storePage.state().batch?.startedAt);
    expect(typeof startedAt).toBe('number');
    await page.page.getByRole('button', { name: 'Resume' }).click();
    await expect.poll(() => queue(page), POLL).toEqual([2, 3]);
    const fetches = await page.calls('dlsite_fetch');
    expect(fetches[fetches.length - 1].args).toEqual({ workIds: [1, 2, 3], missingOnly: true, refresh: true, answeredAfter: startedAt });
    await expect.poll(() => line(page), POLL).toBe('DLsite lookup 1/3');

    await step(page, 2);
    await expect.poll(() => line(page), POLL).toBe('New DLsite lookups 3');
    expect(await page.page.locator('.store-card .store-last').textContent()).toContain('Last result New DLsite lookups 3');
    expect(await page.page.evaluate(() => localStorage.getItem('qy.dlsite.batch.v1'))).toBeNull();
  });

  it('leaves nothing queued when a fetch answers after stop', async () => {
    const page = await open({ store: { settings: { consented: true } } });
    await page.page.evaluate(() => (window as unknown as Win).storePage.startStoreBatch([1, 2]));
    await expect.poll(() => line(page), POLL).toBe('DLsite lookup 0/2');
    await page.page.evaluate(() => {
      const w = window as unknown as Win;
      w.__corvaleStub.store.hold(true);
      void w.storePage.startStoreBatch([3]);
    });
    await page.waitForCalls('dlsite_fetch', 2);
    await page.page.getByRole('button', { name: 'Stop…' }).click();
    expect(await page.page.locator('[role="alertdialog"] h2').textContent()).toBe('Stop the remaining 2?');
    await page.page.getByRole('button', { name: 'Stop', exact: true }).click();
    await page.page.evaluate(() => (window as unknown as Win).__corvaleStub.store.hold(false));
    await expect.poll(async () => (await chained(page)).slice(-3), POLL).toEqual(['dlsite_fetch', 'dlsite_cancel', 'dlsite_cancel']);
    await expect.poll(() => queue(page), POLL).toEqual([]);
    expect(await page.page.evaluate(() => (window as unknown as Win).storePage.state().batch)).toBeNull();
    await expect.poll(() => page.page.locator('[role="alertdialog"]').count(), POLL).toBe(0);
  });

  it('reads a damaged stored batch leniently and forgets it for an empty library', async () => {
    const page = await open({ store: {} });
    await page.page.evaluate(() => {
      localStorage.setItem('qy.dlsite.batch.v1', JSON.stringify({ ids: [1, 'x', -2, 3.5], paused: 'yes', left: 2 }));
      localStorage.setItem('qy.dlsite.last.v1', JSON.stringify({ fetched: 1, at: 1700000000000 }));
    });
    await page.page.reload();
    await page.page.waitForSelector('.store-card');
    const batch = await page.page.evaluate(() => (window as unknown as Win).storePage.state().batch);
    expect(batch).toMatchObject({ ids: [1], paused: false });
    expect(await page.page.locator('.store-card .store-last').count()).toBe(1);

    await page.page.evaluate(() => (window as unknown as Win).storePage.setLibraryEmpty(true));
    await expect
      .poll(() => page.page.evaluate(() => [localStorage.getItem('qy.dlsite.batch.v1'), localStorage.getItem('qy.dlsite.last.v1')]), POLL)
      .toEqual([null, null]);
    expect(await page.page.locator('.store-card .store-last').count()).toBe(0);
  });
});
