import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openFixture, buildFixture, type BuiltFixture, type FixtureOptions } from './fixture';
import { startHarness, type AppPage, type Harness } from './harness';
import { makeMediaFixtures, MEDIA_ORIGIN } from './media';
import type { ShelvesPage } from './shelves-page';

// The stub answers by command name only, so one list serves every parent:
// shelf 5 "Drama" with one child, shelf 6 "Sleep" without.
const shelf = (id: number, name: string, extra: Record<string, unknown> = {}) => ({
  id, parent_id: null, name, works: 3, shelves: 0, cover_ids: [], ...extra,
});
const LIST = [shelf(5, 'Drama', { shelves: 1 }), shelf(6, 'Sleep')];
const ALL = [{ id: 5, path: 'Drama' }, { id: 6, path: 'Sleep' }];
const ANSWERS: FixtureOptions['answers'] = {
  shelf_list: { value: LIST },
  shelf_all: { value: ALL },
  shelf_trail: { value: [{ id: 5, path: 'Drama' }] },
  shelf_put: { value: null },
  shelf_rename: { value: null },
  release_playback: { value: null },
};

type Win = { shelvesPage: ShelvesPage };
// Generous: a loaded machine can take a while to draw a frame.
const POLL = { timeout: 5000 };

describe('shelves in Chromium', () => {
  let harness: Harness;
  let built: BuiltFixture;
  const pages: AppPage[] = [];
  const open = async (options: FixtureOptions = {}) => {
    const app = await openFixture(harness, built, { ...options, answers: { ...ANSWERS, ...options.answers } });
    pages.push(app);
    await app.page.waitForSelector('.shelf-row[data-shelf-id="5"]');
    return app;
  };

  beforeAll(async () => {
    [harness, built] = await Promise.all([startHarness(), buildFixture(new URL('./shelves-page.tsx', import.meta.url))]);
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
  });

  // The focused element's rename surface and whether its whole text is selected.
  const focusedRename = (app: AppPage) =>
    app.page.evaluate(() => {
      const input = document.activeElement as HTMLInputElement | null;
      if (!input || input.tagName !== 'INPUT') return null;
      return {
        shelf: input.getAttribute('data-shelf-rename'),
        surface: input.getAttribute('data-rename-surface'),
        selected: input.selectionStart === 0 && input.selectionEnd === input.value.length && input.value.length > 0,
      };
    });

  describe('renaming focus', () => {
    it('prefers the heading, then the card, then the sidebar, with the text selected', async () => {
      const app = await open();
      const { page } = app;
      // Shelf 5 open: its heading, a card (the list serves every parent) and its tree row.
      await page.evaluate(() => (window as unknown as Win).shelvesPage.viewStore.getState().openShelf(5));
      await page.waitForSelector('.shelf-trail .shelf-trail-rename');
      await page.waitForSelector('.shelf-card[data-shelf-id="5"]');
      await page.evaluate(() => (window as unknown as Win).shelvesPage.startRenaming(5));
      await expect.poll(() => focusedRename(app), POLL).toEqual({ shelf: '5', surface: 'trail', selected: true });
      expect(await page.locator('input[data-shelf-rename="5"]').count()).toBe(3);
      await page.keyboard.press('Escape');

      // A new shelf: its card, not its tree row.
      await app.answer('shelf_create', { value: 9 });
      await app.answer('shelf_list', { value: [...LIST, shelf(9, 'New shelf')] });
      await page.evaluate(() => (window as unknown as Win).shelvesPage.createShelf(5));
      await expect.poll(() => focusedRename(app), POLL).toEqual({ shelf: '9', surface: 'gallery', selected: true });
      expect(await page.locator('.fx-side input[data-shelf-rename="9"]').count()).toBe(1);
      expect((await app.calls('shelf_create')).map((call) => call.args)).toEqual([{ parent: 5, name: 'New shelf' }]);
      await page.keyboard.press('Escape');

      // Without the strip: the tree row.
      await page.evaluate(() => (window as unknown as Win).shelvesPage.showStrip(false));
      await app.answer('shelf_create', { value: 10 });
      await app.answer('shelf_list', { value: [...LIST, shelf(10, 'New shelf (2)')] });
      await page.evaluate(() => (window as unknown as Win).shelvesPage.createShelf(null));
      await expect.poll(() => focusedRename(app), POLL).toEqual({ shelf: '10', surface: 'sidebar', selected: true });

      // Typing a name and Enter renames it.
      await page.keyboard.type('Favourites');
      await page.keyboard.press('Enter');
      await expect.poll(async () => (await app.calls('shelf_rename')).map((call) => call.args), POLL).toEqual([
        { id: 10, name: 'Favourites' },
      ]);
    });

    it('returns to the top level when the trail cannot be read', async () => {
      const app = await open({ answers: { shelf_trail: { error: 'SHELF_NOT_FOUND' } } });
      await app.page.evaluate(() => (window as unknown as Win).shelvesPage.viewStore.getState().openShelf(5));
      await app.waitForCalls('shelf_trail');
      await expect
        .poll(() => app.page.evaluate(() => (window as unknown as Win).shelvesPage.viewStore.getState().shelfId), POLL)
        .toBeNull();
    });
  });

  describe('sidebar and strip', () => {
    it('reads child shelves only while a row is expanded and indents them 12 px per level', async () => {
      const app = await open();
      const { page } = app;
      await page.waitForSelector('.side-shelves .shelf-row');
      expect((await app.calls('shelf_list')).map((call) => call.args.parent)).not.toContain(5);
      await app.answer('shelf_list', { value: [shelf(7, 'Night', { parent_id: 5 })] });
      await page.locator('button[aria-label="Expand/collapse Drama"]').click();
      await page.waitForSelector('.shelf-row[data-shelf-id="7"]');
      expect((await app.calls('shelf_list')).filter((call) => call.args.parent === 5).length).toBeGreaterThan(0);
      expect(await page.locator('.shelf-row[data-shelf-id="7"]').evaluate((row) => getComputedStyle(row).paddingLeft)).toBe('12px');
      await page.locator('button[aria-label="Expand/collapse Drama"]').click();
      expect(await page.locator('.shelf-row[data-shelf-id="7"]').count()).toBe(0);
      // A click on a row opens its shelf and marks the row active.
      await page.locator('.shelf-row[data-shelf-id="6"] .shelf-nav').click();
      expect(await page.locator('.shelf-row[data-shelf-id="6"] .shelf-nav').getAttribute('aria-current')).toBe('page');
      expect(await page.evaluate(() => (window as unknown as Win).shelvesPage.viewStore.getState().shelfId)).toBe(6);
    });

    it('shows cover thumbnails, the count line, reports its height and shows a dismissible error', async () => {
      const media = makeMediaFixtures();
      try {
        const token = 'c'.repeat(32);
        const app = await open({
          media: { [token]: media.cover },
          answers: {
            shelf_list: { value: [shelf(5, 'Drama', { cover_ids: [11, 12], works: 4, shelves: 2 })] },
            prepare_thumbnail: { value: { url: `${MEDIA_ORIGIN}/${token}`, token, mime: 'image/png', kind: 'image', playback_note: null } },
          },
        });
        const { page } = app;
        await page.waitForSelector('.shelf-card .shelf-tile img');
        await expect.poll(() => page.locator('.shelf-card .shelf-tile img').count(), POLL).toBe(2);
        await expect
          .poll(() => page.locator('.shelf-card .shelf-tile img').first().evaluate((img) => (img as HTMLImageElement).naturalWidth), POLL)
          .toBe(64);
        expect((await app.calls('prepare_thumbnail')).map((call) => call.args.mediaId).sort()).toEqual(expect.arrayContaining([11, 12]));
        expect(await page.locator('.shelf-card-count').textContent()).toBe('4 works · 2 shelves');
        const stripHeight = async () => (await page.locator('.shelf-strip').boundingBox())!.height;
        const reported = () => page.evaluate(() => (window as unknown as Win).shelvesPage.heights.at(-1));
        await expect.poll(reported, POLL).toBe(await stripHeight());

        await page.evaluate(() => (window as unknown as Win).shelvesPage.shelfEditState.getState().fail('SHELF_NAME_EMPTY'));
        const banner = page.locator('.shelf-strip [role=alert]');
        await expect.poll(() => banner.count(), POLL).toBe(1);
        expect(await banner.textContent()).not.toContain('SHELF_NAME_EMPTY');
        await expect.poll(reported, POLL).toBe(await stripHeight());
        await banner.locator('button').click();
        expect(await banner.count()).toBe(0);
        expect(await page.evaluate(() => (window as unknown as Win).shelvesPage.shelfEditState.getState().error)).toBeNull();
      } finally {
        media.dispose();
      }
    });
  });

  describe('context menu', () => {
    it('keeps 8 px inside the window near the lower right corner', async () => {
      const app = await open();
      const { page } = app;
      const size = page.viewportSize()!;
      await page.evaluate(
        ([x, y]) => (window as unknown as Win).shelvesPage.openMenu(x, y, ['First entry', 'Second entry', 'Third']),
        [size.width - 3, size.height - 3] as const,
      );
      const box = (await page.locator('.context-menu').boundingBox())!;
      expect(box.x + box.width).toBeCloseTo(size.width - 8, 0);
      expect(box.y + box.height).toBeCloseTo(size.height - 8, 0);
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('First entry');
    });

    it('opens a shelf menu at the pointer on right-click and below the "more" button', async () => {
      const app = await open();
      const { page } = app;
      const row = page.locator('.shelf-row[data-shelf-id="6"]');
      const rowBox = (await row.boundingBox())!;
      await page.mouse.click(rowBox.x + 40, rowBox.y + 5, { button: 'right' });
      await page.waitForSelector('.context-menu');
      const menuBox = (await page.locator('.context-menu').boundingBox())!;
      expect([Math.round(menuBox.x), Math.round(menuBox.y)]).toEqual([Math.round(rowBox.x + 40), Math.round(rowBox.y + 5)]);
      expect(await page.locator('.context-menu .menu-list > .menu-row > button').allTextContents()).toEqual([
        'Open', 'Rename', 'New shelf inside', 'Move to another shelf›', 'Delete shelf…',
      ]);
      await page.keyboard.press('Escape');
      const moreButton = page.locator('.fx-side button[aria-label="Sleep menu"]');
      await moreButton.click();
      const more = (await moreButton.boundingBox())!;
      const below = (await page.locator('.context-menu').boundingBox())!;
      expect(Math.round(below.y)).toBe(Math.round(more.y + more.height + 4));
    });
  });

  describe('dragging work cards', () => {
    const center = async (app: AppPage, selector: string) => {
      const box = (await app.page.locator(selector).first().boundingBox())!;
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const opened = (app: AppPage) => app.page.evaluate(() => [...(window as unknown as Win).shelvesPage.opened]);

    it('treats a 6 px move as a click that opens the card', async () => {
      const app = await open();
      const { page } = app;
      const card = await center(app, '.fx-card[data-work="2"]');
      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(card.x + 6, card.y, { steps: 3 });
      await page.mouse.up();
      expect(await opened(app)).toEqual([2]);
      expect(await page.locator('.work-drag-ghost').count()).toBe(0);
      expect(await app.calls('shelf_put')).toEqual([]);
    });

    it('drops every picked work on the tree row under the pointer and does not open the card', async () => {
      const app = await open();
      const { page } = app;
      await page.evaluate(() => (window as unknown as Win).shelvesPage.pickStore.getState().set([3, 1]));
      const card = await center(app, '.fx-card[data-work="1"]');
      const row = await center(app, '.shelf-row[data-shelf-id="6"]');
      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(card.x + 7, card.y);
      const ghost = page.locator('.work-drag-ghost');
      await expect.poll(() => ghost.count(), POLL).toBe(1);
      expect(await ghost.textContent()).toBe('Work 12');
      const ghostBox = (await ghost.boundingBox())!;
      expect([Math.round(ghostBox.x), Math.round(ghostBox.y)]).toEqual([Math.round(card.x + 7 + 14), Math.round(card.y + 14)]);
      await page.mouse.move(row.x, row.y, { steps: 5 });
      expect(await page.locator('.shelf-row[data-shelf-id="6"]').getAttribute('class')).toContain('is-drop');
      await page.mouse.up();
      await expect.poll(async () => (await app.calls('shelf_put')).map((call) => call.args), POLL).toEqual([
        { workIds: [3, 1], shelf: 6 },
      ]);
      expect(await opened(app)).toEqual([]);
      expect(await ghost.count()).toBe(0);
      expect(await page.locator('.is-drop').count()).toBe(0);
      // The swallowed click was only the one after the drag.
      await page.mouse.click(card.x, card.y);
      expect(await opened(app)).toEqual([1]);
    });

    it('drags the card alone when it is not picked', async () => {
      const app = await open();
      const { page } = app;
      await page.evaluate(() => (window as unknown as Win).shelvesPage.pickStore.getState().set([3]));
      const card = await center(app, '.fx-card[data-work="2"]');
      const row = await center(app, '.shelf-row[data-shelf-id="5"]');
      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(row.x, row.y, { steps: 8 });
      await page.mouse.up();
      await expect.poll(async () => (await app.calls('shelf_put')).map((call) => call.args), POLL).toEqual([
        { workIds: [2], shelf: 5 },
      ]);
    });

    it('sends nothing and opens nothing when dropped outside any shelf, or after Escape', async () => {
      const app = await open();
      const { page } = app;
      const card = await center(app, '.fx-card[data-work="4"]');
      const row = await center(app, '.shelf-row[data-shelf-id="6"]');
      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(card.x + 60, card.y + 100, { steps: 5 });
      await page.mouse.up();

      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(row.x, row.y, { steps: 8 });
      await page.keyboard.press('Escape');
      expect(await page.locator('.work-drag-ghost').count()).toBe(0);
      expect(await page.locator('.is-drop').count()).toBe(0);
      expect(await page.evaluate(() => document.documentElement.classList.contains('works-dragging'))).toBe(false);
      await page.mouse.up();

      // Give a late put or click every chance to show up.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
      expect(await app.calls('shelf_put')).toEqual([]);
      expect(await opened(app)).toEqual([]);
    });

    it('scrolls the grid while the pointer is held near its bottom edge', async () => {
      const app = await open();
      const { page } = app;
      const card = await center(app, '.fx-card[data-work="1"]');
      const grid = (await page.locator('.fx-grid').boundingBox())!;
      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(card.x, grid.y + grid.height - 10, { steps: 4 });
      const scrollTop = () => page.evaluate(() => document.querySelector('.fx-grid')!.scrollTop);
      await expect.poll(scrollTop, POLL).toBeGreaterThan(64);
      // Back in the middle the scrolling stops.
      await page.mouse.move(card.x, grid.y + grid.height / 2, { steps: 2 });
      const stopped = await scrollTop();
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      expect(await scrollTop()).toBe(stopped);
      await page.keyboard.press('Escape');
      await page.mouse.up();
    });
  });
});
