// The studio's project list scrolls inside the window: with many projects
// the "Create" button lies below the fold and the wheel or the End key
// bring it into view.
import { describe, expect, it } from 'vitest';
import { project } from '../src/studio/testProject';
import { fixtureSuite } from './fixture';

const PROJECTS = Array.from({ length: 66 }, (_, i) => project(i + 1, { work_title: `Work ${i + 1}` }));

describe('the subtitle studio in Chromium', () => {
  const open = fixtureSuite(
    new URL('./studio-page.tsx', import.meta.url),
    {
      answers: {
        studio_projects: { value: PROJECTS },
        list_works: { value: { items: [], total: 0, next_offset: null } },
      },
      viewport: { width: 1000, height: 600 },
    },
    '.studio-project',
  );

  const createInView = (page: import('playwright-core').Page) =>
    page.getByRole('button', { name: 'Create' }).evaluate((button) => {
      const box = button.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    });

  it('scrolls the project list with the wheel', async () => {
    const { page } = await open();
    expect(await createInView(page)).toBe(false);
    await page.mouse.move(500, 300);
    for (let i = 0; i < 40 && !(await createInView(page)); i++) await page.mouse.wheel(0, 800);
    expect(await createInView(page)).toBe(true);
    expect(await page.locator('.studio-scroll').evaluate((scroller) => scroller.scrollTop)).toBeGreaterThan(0);
  });

  it('goes to the end with the End key as soon as the page opens', async () => {
    const { page } = await open();
    expect(await createInView(page)).toBe(false);
    await page.keyboard.press('End');
    await expect.poll(() => createInView(page)).toBe(true);
  });
});
