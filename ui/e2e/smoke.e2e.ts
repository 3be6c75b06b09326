import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ko } from '../src/i18n/main/ko';
import { zhHant } from '../src/i18n/main/zh-Hant';
import { openApp, startHarness, type AppPage, type Harness } from './harness';
import { makeMediaFixtures, mediaUrl, type MediaFixtures } from './media';
import { distDir } from './server';

const progress = (sequence: number, status: string, discovered = 0) => ({
  sequence, generation: 1, status, root_id: null, discovered, indexed: 0, pending: 0,
  queued_roots: [], notice: null, intake: null, skipped: 0, error: null, analysis_error: null,
});

describe('the interface in Chromium', () => {
  let harness: Harness;
  let media: MediaFixtures;
  const pages: AppPage[] = [];
  const open = async (...args: Parameters<typeof openApp> extends [unknown, ...infer R] ? R : never) => {
    const app = await openApp(harness, ...args);
    pages.push(app);
    return app;
  };

  beforeAll(async () => {
    harness = await startHarness();
    media = makeMediaFixtures();
  });
  afterAll(async () => {
    for (const app of pages) await app.close().catch(() => {});
    await harness?.close();
    media?.dispose();
  });

  it('renders, logs command calls with their arguments and delivers events', async () => {
    const app = await open({
      answers: {
        scan_snapshot: { value: progress(2, 'idle') },
        list_roots: { value: [{ id: 1, name: 'Voices', available: true, group_id: null, depth: 0 }] },
        'plugin:window|set_title': { value: null },
      },
    });
    const { page } = app;
    await expect.poll(() => page.textContent('h1')).toBe('Quillory');
    // The page's first frame shows the name too; the interface sets the title.
    await expect.poll(() => app.calls('plugin:window|set_title')).toEqual([
      { index: expect.any(Number), command: 'plugin:window|set_title', args: { value: 'Quillory' } },
    ]);
    expect(await app.calls('scan_snapshot')).toContainEqual(expect.objectContaining({ args: {} }));
    expect(await page.evaluate(() => [document.documentElement.lang, document.title])).toEqual(['en', 'Quillory']);

    // The shell and the header's activity line both listen.
    await expect.poll(() => app.listenerCount('library-progress')).toBe(2);
    await app.emit('library-progress', { ...progress(7, 'running', 41), notice: 'IGNORE_FILE_DISABLED' });
    await expect.poll(() => page.locator('.shell-notice').count()).toBe(1);
  });

  it('chooses the language from the browser and shows decoded errors', async () => {
    const app = await open({ languages: ['fr-FR', 'zh-TW'], answers: { list_roots: { error: 'SCAN_STATE: REVISION_CONFLICT' } } });
    await expect.poll(() => app.page.textContent('.shell-error')).toContain(zhHant['code.REVISION_CONFLICT']);
    expect(await app.page.evaluate(() => document.documentElement.lang)).toBe('zh-Hant');
  });

  it('keeps a stored language and runs outside the shell', async () => {
    const app = await open({ shell: false, storage: { 'ui.locale': 'ko' } });
    await expect.poll(() => app.page.textContent('.shell-error')).toContain(ko['code.ipc_unavailable']);
    expect(await app.page.evaluate(() => document.documentElement.lang)).toBe('ko');
  });

  it('refuses inline scripts and fetches of the page origin under the policy', async () => {
    const app = await open({ answers: { scan_snapshot: { value: progress(1, 'idle') } } });
    const result = await app.page.evaluate(async () => {
      const violations: string[] = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.appendChild(script);
      let fetched = 'allowed';
      try {
        await fetch(`${location.origin}/index.html`);
      } catch {
        fetched = 'refused';
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
      return { inline: (window as { __inlineRan?: boolean }).__inlineRan ?? false, fetched, violations };
    });
    expect(result.inline).toBe(false);
    expect(result.fetched).toBe('refused');
    expect(result.violations).toEqual(expect.arrayContaining(['script-src-elem', 'connect-src']));
  });

  it('loads the views closed at start from their chunks under the policy, once the first screen is read', async () => {
    const chunks = readdirSync(join(distDir(), 'assets')).filter((name) => name.startsWith('chunk-')).sort();
    expect(chunks.length).toBeGreaterThan(0);
    const app = await open({
      answers: {
        scan_snapshot: { value: progress(1, 'idle') },
        list_roots: { value: [{ id: 1, name: 'Voices', available: true, group_id: null, depth: 0 }] },
      },
    });
    const { page } = app;
    const fetched = () =>
      page.evaluate(() =>
        performance
          .getEntriesByType('resource')
          .map((entry) => entry.name.slice(entry.name.lastIndexOf('/') + 1))
          .filter((name) => name.startsWith('chunk-'))
          .sort(),
      );
    // Every chunk is fetched (a script the policy refused has no entry).
    await expect.poll(fetched).toEqual(chunks);
    await page.click('.side-settings');
    await page.waitForSelector('.settings-dialog');
  });

  it('fakes time with page.clock: the snapshot poll runs every 3 s', async () => {
    const app = await open({ clock: new Date('2026-01-02T03:04:05Z'), answers: { scan_snapshot: { value: progress(1, 'idle') } } });
    await app.waitForCalls('scan_snapshot', 1);
    const before = (await app.calls('scan_snapshot')).length;
    await app.page.clock.runFor(2900);
    expect((await app.calls('scan_snapshot')).length).toBe(before);
    await app.page.clock.runFor(200);
    expect((await app.calls('scan_snapshot')).length).toBe(before + 1);
    expect(await app.page.evaluate(() => new Date().getUTCFullYear())).toBe(2026);
  });

  it('answers media addresses from generated fixtures, byte ranges included', async () => {
    const app = await open({ media: { tone: media.tone, clip: media.clip, cover: media.cover } });
    const loaded = await app.page.evaluate(async (urls) => {
      const element = (tag: 'audio' | 'video', src: string) =>
        new Promise<number>((resolve, reject) => {
          const el = document.createElement(tag);
          el.preload = 'metadata';
          el.onloadedmetadata = () => resolve(el.duration);
          el.onerror = () => reject(new Error(`${tag} ${el.error?.code}`));
          el.src = src;
        });
      const image = new Promise<number>((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => reject(new Error('image'));
        img.src = urls.cover;
      });
      const ranged = await fetch(urls.tone, { headers: { Range: 'bytes=0-43' } });
      return {
        audio: await element('audio', urls.tone),
        video: await element('video', urls.clip),
        image: await image,
        ranged: [ranged.status, (await ranged.arrayBuffer()).byteLength, ranged.headers.get('content-range')],
        missing: (await fetch(urls.missing)).status,
      };
    }, { tone: mediaUrl('tone'), clip: mediaUrl('clip'), cover: mediaUrl('cover'), missing: mediaUrl('nothing') });
    expect(loaded.audio).toBeCloseTo(2, 1);
    expect(loaded.video).toBeCloseTo(1, 1);
    expect(loaded.image).toBe(64);
    expect(loaded.ranged).toEqual([206, 44, expect.stringMatching(/^bytes 0-43\/\d+$/)]);
    expect(loaded.missing).toBe(404);
  });
});
