import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactPath, openApp, startHarness, type AppPage, type Harness } from './harness';

const idle = {
  sequence: 1, generation: 1, status: 'idle', root_id: null, discovered: 0, indexed: 0, pending: 0,
  queued_roots: [], notice: null, intake: null, skipped: 0, error: null, analysis_error: null,
};

const FONT_LISTS: Record<string, string[]> = {
  ko: ['-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'Apple SD Gothic Neo', 'Noto Sans KR', 'Noto Sans CJK KR', 'sans-serif'],
  ja: ['-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'Hiragino Sans', 'Hiragino Kaku Gothic ProN', 'Yu Gothic UI',
    'Meiryo UI', 'Noto Sans JP', 'Noto Sans CJK JP', 'sans-serif'],
  'zh-Hans': ['-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'PingFang SC', 'Microsoft YaHei UI', 'Noto Sans SC',
    'Noto Sans CJK SC', 'sans-serif'],
  'zh-Hant': ['-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'PingFang TC', 'Microsoft JhengHei UI', 'Noto Sans TC',
    'Noto Sans CJK TC', 'sans-serif'],
};

describe('the look in Chromium', () => {
  let harness: Harness;
  const pages: AppPage[] = [];
  const open = async (storage?: Record<string, string>) => {
    const app = await openApp(harness, { answers: { scan_snapshot: { value: idle } }, storage });
    pages.push(app);
    // The sidebar's lists: drawn by the interface, not by the page's first frame.
    await app.page.waitForSelector('.sidebar-scroll');
    return app;
  };

  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
  });

  // The font list an element computes, without quotes.
  const fontsOf = (app: AppPage, selector: string) =>
    app.page.$eval(selector, (el) => getComputedStyle(el).fontFamily.split(',').map((f) => f.trim().replace(/^"|"$/g, '')));

  it('keeps the sidebar and the pane in a window of the minimum size', async () => {
    const app = await open();
    const { page } = app;
    await page.setViewportSize({ width: 720, height: 560 });
    await page.waitForSelector('.library-header');
    await page.screenshot({ path: artifactPath('window-720x560.png') });
    await page.evaluate(() => {
      // Content far taller than the window must not scroll the page.
      const tall = document.createElement('div');
      tall.style.height = '3000px';
      document.querySelector('.shell-content')!.appendChild(tall);
      for (const name of ['dialog', 'viewer-box']) {
        const box = document.createElement('div');
        box.className = name;
        box.dataset.probe = name;
        document.body.appendChild(box);
      }
    });
    const measured = await page.evaluate(() => {
      const box = (selector: string) => {
        const r = document.querySelector(selector)!.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      };
      return {
        sidebar: box('.sidebar'),
        pane: box('.pane'),
        dialog: box('[data-probe=dialog]').width,
        viewer: [box('[data-probe=viewer-box]').width, box('[data-probe=viewer-box]').height],
        pageScrolls: document.scrollingElement!.scrollHeight > window.innerHeight,
      };
    });
    expect(measured.sidebar).toMatchObject({ x: 0, width: 236, height: 560 });
    expect(measured.pane.x).toBe(236);
    expect(measured.pane.width).toBe(720 - 236);
    expect(measured.dialog).toBe(420);
    expect(measured.viewer).toEqual([720 - 60, 560 - 60]);
    expect(measured.pageScrolls).toBe(false);
    expect(await page.isVisible('.pane')).toBe(true);

    await page.setViewportSize({ width: 1160, height: 780 });
    const wide = await page.evaluate(() => ({
      sidebar: document.querySelector('.sidebar')!.getBoundingClientRect().width,
      viewer: document.querySelector('[data-probe=viewer-box]')!.getBoundingClientRect().width,
    }));
    expect(wide).toEqual({ sidebar: 236, viewer: 1060 });
    await page.setViewportSize({ width: 720, height: 300 });
    expect(await page.$eval('.shell', (el) => el.getBoundingClientRect().height)).toBe(420);
  });

  it('takes the font list of the document language, and switches it at once', async () => {
    const app = await open({ 'ui.locale': 'ja' });
    await expect.poll(() => app.page.evaluate(() => document.documentElement.lang)).toBe('ja');
    expect(await fontsOf(app, 'body')).toEqual(FONT_LISTS.ja);
    expect(await app.page.$eval('body', (el) => getComputedStyle(el).fontSize)).toBe('13px');
    for (const lang of ['zh-Hans', 'zh-Hant', 'ko']) {
      await app.page.evaluate((l) => (document.documentElement.lang = l), lang);
      expect(await fontsOf(app, '.library-header'), lang).toEqual(FONT_LISTS[lang]);
    }
    expect(await app.page.$eval('.library-header', (el) => getComputedStyle(el).wordBreak)).toBe('keep-all');
    // A Japanese title inside a Korean page takes the Japanese list.
    await app.page.evaluate(() => {
      const title = document.createElement('p');
      title.lang = 'ja';
      title.id = 'original';
      title.textContent = '夜の図書館';
      document.querySelector('.shell-content')!.appendChild(title);
    });
    expect(await fontsOf(app, '#original')).toEqual(FONT_LISTS.ja);
    await app.page.evaluate(() => (document.documentElement.lang = 'en'));
    expect(await fontsOf(app, '.library-header')).toEqual(FONT_LISTS.ko);
    expect(await app.page.$eval('.library-header', (el) => getComputedStyle(el).wordBreak)).toBe('normal');
  });

  it('shows the focus ring under keyboard focus only, and dims disabled controls', async () => {
    const app = await open();
    const { page } = app;
    await page.evaluate(() => {
      const header = document.querySelector('.library-header')!;
      for (const [id, disabled] of [['first', false], ['second', false], ['off', true]] as const) {
        const button = document.createElement('button');
        button.id = id;
        button.textContent = id;
        button.disabled = disabled;
        header.appendChild(button);
      }
    });
    const ring = (selector: string) =>
      page.$eval(selector, (el) => {
        const s = getComputedStyle(el);
        return { focused: document.activeElement === el, style: s.outlineStyle, width: s.outlineWidth,
          color: s.outlineColor, offset: s.outlineOffset };
      });

    await page.click('#second');
    expect(await ring('#second')).toMatchObject({ focused: true, style: 'none' });
    await page.keyboard.press('Shift+Tab');
    expect(await ring('#first')).toEqual({ focused: true, style: 'solid', width: '2px', color: 'rgb(90, 152, 131)', offset: '3px' });
    expect(await page.$eval('#first', (el) => getComputedStyle(el).borderTopLeftRadius)).toBe('6px');

    expect(await page.$eval('#off', (el) => [getComputedStyle(el).opacity, getComputedStyle(el).cursor])).toEqual(['0.35', 'default']);
  });

  it('runs no transition or animation when the system asks for reduced motion', async () => {
    const app = await open();
    const { page } = app;
    const running = () =>
      page.evaluate(() => {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync('@keyframes probe-pulse { from { opacity: 1 } to { opacity: 0 } }');
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
        const faded = document.createElement('div');
        faded.style.transition = 'opacity 5s linear';
        faded.style.opacity = '1';
        const pulsing = document.createElement('div');
        pulsing.style.animation = 'probe-pulse 5s infinite';
        document.body.append(faded, pulsing);
        getComputedStyle(faded).opacity;
        faded.style.opacity = '0';
        getComputedStyle(faded).opacity;
        const count = faded.getAnimations().length + pulsing.getAnimations().length;
        faded.remove();
        pulsing.remove();
        return count;
      });
    expect(await running()).toBe(2);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await running()).toBe(0);
  });
});
