import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildFixture, openFixture, type BuiltFixture, type FixtureOptions } from './fixture';
import { startHarness, type AppPage, type Harness } from './harness';
import type { LibraryPage } from './library-page';

type Win = {
  libraryPage: LibraryPage;
  __corvaleStub: { library: { liveTokens(): number; holdSeeks(on: boolean): void } };
};
const VIEWPORT = { width: 1100, height: 700 };

describe('library grids in Chromium', () => {
  let harness: Harness;
  let built: BuiltFixture;
  let app: AppPage | null = null;

  const open = async (options: FixtureOptions) => {
    app = await openFixture(harness, built, { viewport: VIEWPORT, ...options });
    return app;
  };
  const lib = <T>(page: AppPage, run: (library: LibraryPage) => T | Promise<T>) =>
    page.page.evaluate(`(${run.toString()})(window.libraryPage)`) as Promise<T>;
  const scrollTo = (page: AppPage, top: number) =>
    page.page.evaluate((y) => {
      const scroller = document.querySelector('.grid-scroll')!;
      scroller.scrollTop = y;
    }, top);
  const scrollBy = (page: AppPage, delta: number) =>
    page.page.evaluate((d) => {
      document.querySelector('.grid-scroll')!.scrollTop += d;
    }, delta);
  const listCalls = async (page: AppPage) => (await page.calls('list_media')).map((call) => call.args);
  const held = (page: AppPage) => lib(page, (l) => l.heldPages());
  // Settled: no request for a while.
  const settle = async (page: AppPage) => {
    let count = -1;
    for (;;) {
      const now = (await page.calls()).length;
      if (now === count) return;
      count = now;
      await page.page.waitForTimeout(150);
    }
  };

  beforeAll(async () => {
    [harness, built] = await Promise.all([startHarness(), buildFixture(new URL('./library-page.tsx', import.meta.url))]);
  });
  afterEach(async () => {
    await app?.close();
    app = null;
  });
  afterAll(async () => {
    await harness?.close();
  });

  it('jumps to the middle of 100,000 files with one seek, pages back nearby and holds at most six pages', async () => {
    const page = await open({ library: { media: 100_000 } });
    await page.page.waitForSelector('.media-card');
    expect(await page.page.locator('[role="list"]').getAttribute('aria-label')).toBe('100,000 files');
    await settle(page);
    const before = (await listCalls(page)).length;

    const height = await page.page.evaluate(() => document.querySelector('.grid-scroll')!.scrollHeight);
    await scrollTo(page, Math.floor(height / 2));
    await page.page.waitForSelector('.media-card[data-media-id="50000"], .media-card[data-media-id="50001"]');
    await settle(page);
    const seeks = (await page.calls('seek_media')).map((call) => call.args.index as number);
    expect(seeks).toHaveLength(1);
    expect(seeks[0] % 128).toBe(0);
    // the only pages loaded since: the seek's own and at most its neighbours
    const after = (await listCalls(page)).slice(before);
    expect(after[0].cursor).toEqual({ index: seeks[0], direction: 'next' });
    for (const args of after.slice(1)) expect(Math.abs(((args.cursor as { index: number }).index ?? 0) - seeks[0])).toBeLessThanOrEqual(256);

    // back by less than 256 items: the page before, no seek
    const start = (await held(page))[0][0];
    const rowHeight = await page.page.evaluate(() => (document.querySelector('.grid-row') as HTMLElement).offsetHeight);
    const columns = 6;
    await scrollTo(page, Math.floor((start - 120) / columns) * rowHeight);
    await expect.poll(async () => (await held(page))[0][0]).toBeLessThan(start);
    await settle(page);
    expect(await page.calls('seek_media')).toHaveLength(1);

    // down through ten pages: never more than six held, rows within the
    // visible ones plus two on each side
    const visibleRows = Math.ceil(VIEWPORT.height / rowHeight) + 1;
    for (let step = 0; step < 50; step += 1) {
      await scrollBy(page, rowHeight * 5);
      await page.page.waitForTimeout(40);
      expect((await held(page)).length).toBeLessThanOrEqual(6);
      expect(await page.page.locator('.grid-row').count()).toBeLessThanOrEqual(visibleRows + 4);
    }
    await settle(page);
    expect((await held(page)).length).toBeLessThanOrEqual(6);
    expect(await page.calls('seek_media')).toHaveLength(1);
  });

  it('a filter change during a seek leaves the new list alone when the seek answers', async () => {
    const page = await open({ library: { media: 100_000 } });
    await page.page.waitForSelector('.media-card');
    await page.page.evaluate(() => (window as unknown as Win).__corvaleStub.library.holdSeeks(true));
    await scrollTo(page, 2_000_000);
    await page.waitForCalls('seek_media');
    await lib(page, (l) => l.setFilter({ query: 'rain' }));
    await page.page.waitForSelector('.media-card[data-media-id="1000001"]');
    await page.page.evaluate(() => (window as unknown as Win).__corvaleStub.library.holdSeeks(false));
    await settle(page);
    // the text's list of 500 from its start, not the old list's seek page
    const pages = await held(page);
    expect(pages[0]).toEqual([0, 128]);
    expect(pages.every(([start]) => start < 500)).toBe(true);
    expect(await page.page.locator('.media-card[data-media-id="1000001"]').count()).toBe(1);
    expect(await page.page.evaluate(() => document.querySelector('.grid-scroll')!.scrollTop)).toBe(0);
  });

  it('opening position 5,000 of an unloaded list loads exactly one item and opens it', async () => {
    const page = await open({ library: { media: 100_000 } });
    await page.page.waitForSelector('.media-card');
    await settle(page);
    await lib(page, (l) => l.open(5000));
    expect(await lib(page, (l) => l.viewer())).toEqual({ open: true, mediaId: 5001, index: 5000, workId: null });
    const single = (await listCalls(page)).filter((args) => args.limit === 1);
    expect(single).toHaveLength(1);
    expect(single[0].cursor).toEqual({ index: 5000, direction: 'next' });
    // out of range: nothing
    await lib(page, (l) => l.open(100_000));
    expect((await listCalls(page)).filter((args) => args.limit === 1)).toHaveLength(1);
  });

  it('a scroll area 679 px wide has 4 columns and file rows of 190 px', async () => {
    const page = await open({ library: { media: 40 } });
    await page.page.waitForSelector('.media-card');
    const inner = await page.page.evaluate(() => document.querySelector('.grid-scroll')!.clientWidth);
    const outer = VIEWPORT.width;
    await lib(page, (l) => l.setWidth(0));
    await page.page.evaluate((w) => (window as unknown as Win).libraryPage.setWidth(w), outer - (inner - 679));
    await expect.poll(() => page.page.evaluate(() => document.querySelector('.grid-scroll')!.clientWidth)).toBe(679);
    await expect.poll(() => page.page.locator('.grid-row').first().evaluate((row) => (row as HTMLElement).offsetHeight)).toBe(190);
    expect(await page.page.locator('.grid-row').first().locator('.grid-cell').count()).toBe(4);
  });

  it('scrolling through 10,000 cards keeps the live thumbnails within the rendered cards', async () => {
    const page = await open({ library: { media: 10_000 } });
    await page.page.waitForSelector('.media-card');
    // one viewport a frame, to the end
    await page.page.evaluate(async () => {
      const scroller = document.querySelector('.grid-scroll')!;
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      for (let y = 0; y < scroller.scrollHeight; y += scroller.clientHeight) {
        scroller.scrollTop = y;
        await frame();
      }
    });
    await settle(page);
    const cards = await page.page.locator('.media-card').count();
    const live = await page.page.evaluate(() => (window as unknown as Win).__corvaleStub.library.liveTokens());
    expect(cards).toBeGreaterThan(0);
    expect(live).toBeLessThanOrEqual(cards);
    // Some 500 rendered frames: a busy machine needs more than the default.
  }, 120_000);

  it('a fast fling through 10,000 works asks for no picture of the cards it passes, and the resting grid shows them all', async () => {
    const page = await open({ library: { works: 10_000 }, answers: { shelf_all: { value: [] } } });
    await lib(page, (l) => l.show('works'));
    await page.page.waitForSelector('.work-card');
    const pictured = () =>
      page.page.evaluate(() => {
        const cards = document.querySelectorAll('[data-grid="works"] .work-card');
        const shown = document.querySelectorAll('[data-grid="works"] .work-card .card-picture img');
        return cards.length > 0 && shown.length === cards.length;
      });
    await expect.poll(pictured).toBe(true);
    // 100 frames of 500 px, counting the cards drawn and the pictures asked for.
    const { cards, asked } = await page.page.evaluate(async () => {
      const stub = (window as unknown as { __corvaleStub: { calls(): { command: string }[] } }).__corvaleStub;
      const thumbnails = () => stub.calls().filter((call) => call.command === 'prepare_thumbnail').length;
      const scroller = document.querySelector('[data-grid="works"] .grid-scroll')!;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const seen = new Set<string | null>();
      const before = thumbnails();
      for (let at = 0; at < 100; at += 1) {
        scroller.scrollTop += 500;
        await frame();
        for (const card of document.querySelectorAll('[data-grid="works"] .work-card')) seen.add(card.getAttribute('data-work-id'));
      }
      return { cards: seen.size, asked: thumbnails() - before };
    });
    expect(cards).toBeGreaterThan(500);
    // The first frame's cards may ask: the fling's speed shows from its second scroll on.
    expect(asked).toBeLessThan(cards / 20);
    await expect.poll(pictured).toBe(true);
    await settle(page);
    const live = await page.page.evaluate(() => (window as unknown as Win).__corvaleStub.library.liveTokens());
    expect(live).toBe(await page.page.locator('[data-grid="works"] .work-card').count());
  });

  // The grid hands a card on to the work entering the range as a row
  // leaves it: at no frame may a card show another work than its place's.
  it('flinging down and up, every card shows the work of its place each frame, in row order once the grid rests', async () => {
    const page = await open({ library: { works: 3_000 }, answers: { shelf_all: { value: [] } } });
    await lib(page, (l) => l.show('works'));
    await page.page.waitForSelector('.work-card');
    const { checked, wrong, order } = await page.page.evaluate(async () => {
      const scroller = document.querySelector<HTMLElement>('[data-grid="works"] .grid-scroll')!;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const wrong: string[] = [];
      let checked = 0;
      const check = () => {
        const rows = Array.from(scroller.querySelectorAll<HTMLElement>('.grid-row'));
        const columns = Math.max(...rows.map((row) => row.children.length));
        for (const row of rows) {
          const index = Math.round(new DOMMatrix(getComputedStyle(row).transform).m42 / parseFloat(row.style.height));
          Array.from(row.children).forEach((cell, column) => {
            const id = index * columns + column + 1;
            const card = cell.querySelector<HTMLElement>('.work-card');
            const shown = [
              card?.dataset.workId,
              card?.querySelector('.card-title')?.textContent,
              card?.querySelector('.card-badge.is-code')?.textContent,
              card?.querySelector('.card-open')?.getAttribute('aria-label'),
            ];
            const expected = [String(id), `Work ${id}`, 'RJ' + String(1000000 + id).padStart(8, '0'), `Open Work ${id}`];
            checked += 1;
            if (shown.join('|') !== expected.join('|')) wrong.push(`${expected.join('|')} shows ${shown.join('|')}`);
          });
        }
      };
      for (const step of [500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, -500, -500, -500, -500, -500, -500, -500, -500, 37, 260]) {
        scroller.scrollTop += step;
        await frame();
        check();
      }
      await new Promise((resolve) => setTimeout(resolve, 400));
      await frame();
      check();
      const order = Array.from(scroller.querySelectorAll<HTMLElement>('.work-card'), (card) => Number(card.dataset.workId));
      return { checked, wrong, order };
    });
    expect(checked).toBeGreaterThan(500);
    expect(wrong).toEqual([]);
    expect(order.length).toBeGreaterThan(20);
    expect(order).toEqual(order.map((_, at) => order[0] + at));
  });

  it('a focused card keeps the focus while its work stays in the grid and loses it once the card shows another work', async () => {
    const page = await open({ library: { works: 3_000 }, answers: { shelf_all: { value: [] } } });
    await lib(page, (l) => l.show('works'));
    await page.page.waitForSelector('.work-card');
    const focused = () => page.page.evaluate(() => document.activeElement?.closest<HTMLElement>('.work-card')?.dataset.workId ?? null);
    const scrollWorks = (delta: number) =>
      page.page.evaluate((d) => {
        document.querySelector('[data-grid="works"] .grid-scroll')!.scrollTop += d;
      }, delta);
    await page.page.locator('.work-card[data-work-id="8"] .card-open').focus();
    await scrollWorks(300);
    await page.page.waitForTimeout(300);
    expect(await focused()).toBe('8');
    for (let at = 0; at < 6; at += 1) await scrollWorks(500);
    await page.page.waitForTimeout(300);
    expect(await focused()).toBeNull();
  });

  it('loads 4,096 of 10,000 duplicates in 32 pages, notes the cut, and asks for hashes again on reopening', async () => {
    const page = await open({
      library: { duplicates: 10_000 },
      answers: { prepare_similar: { value: { total: 4, done: 4 } }, similar_progress: { value: { total: 4, done: 4 } } },
    });
    await lib(page, (l) => l.show('duplicates'));
    await page.page.getByText('Showing the first 4,096 files only').waitFor();
    await settle(page);
    expect((await listCalls(page)).filter((args) => (args.filter as { duplicates?: boolean }).duplicates)).toHaveLength(32);
    expect(await page.page.locator('.dup-header').first().textContent()).toBe('Identical and similar3 files');
    expect(await page.calls('prepare_similar')).toHaveLength(1);
    await lib(page, (l) => l.show('none'));
    await lib(page, (l) => l.show('duplicates'));
    await page.waitForCalls('prepare_similar', 2);
  });

  it('picks works with Ctrl and Shift and opens one with a plain click', async () => {
    const page = await open({ library: { works: 300 }, answers: { shelf_all: { value: [] } } });
    await lib(page, (l) => l.show('works'));
    await page.page.waitForSelector('.work-card');
    const card = (id: number) => page.page.locator(`.work-card[data-work-id="${id}"] .card-open`);
    await card(2).click({ modifiers: ['Control'] });
    await card(5).click({ modifiers: ['Shift'] });
    expect(await lib(page, (l) => l.picks())).toEqual([2, 3, 4, 5]);
    const mark = page.page.locator('.work-card[data-work-id="3"] .card-pick-mark');
    expect(await mark.textContent()).toBe(' 2');
    expect(await mark.locator('svg[data-icon="check"]').count()).toBe(1);
    await card(7).click();
    expect(await lib(page, (l) => l.viewer())).toMatchObject({ open: true, workId: 7 });
  });
});
