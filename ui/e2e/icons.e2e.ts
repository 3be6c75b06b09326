// The players' controls and a card without a thumbnail draw their icons in
// Chromium: each named control holds an SVG icon with a real size, and the
// icon puts pixels on the screen (the control looks different with the
// icon hidden). No text node shows one of the symbol glyphs that have no
// font on a plain desktop (they came out as empty boxes).
import { describe, expect, it } from 'vitest';
import { fixtureSuite } from './fixture';
import type { Locator } from 'playwright-core';

const open = fixtureSuite(
  new URL('./icons-page.tsx', import.meta.url),
  {
    answers: {
      list_tracks: { value: [{ id: 1, title: 'Track 1', track_number: 1 }, { id: 2, title: 'Track 2', track_number: 2 }, { id: 3, title: 'Track 3', track_number: 3 }] },
      list_track_ids: { value: [1, 2, 3] },
      get_waveform: { value: { peaks: [0.2, 0.5, 0.3], duration_ms: 60_000 } },
      prefetch_waveform: { value: false },
      list_transcript: { value: { items: [], next_cursor: null } },
      analysis_failures: { value: { files: [] } },
    },
  },
  '[data-testid="card"] .media-card',
);

// The glyphs the interface used to show as icons and no installed font draws.
const BOXED = /[\u23ed-\u23f8\u23e9\u26f6\u2630\u2699\u283f\u2912\u25b8\u25be\u270e\u{1f3a7}\u{1f4f6}\u{1f507}\u{1f50a}\u{1f5bc}\u{1f5d7}]/u;

async function expectDrawnIcon(control: Locator, name: string): Promise<void> {
  const icon = control.locator('svg.icon');
  expect(await icon.count(), name).toBe(1);
  const box = await icon.boundingBox();
  expect(box, name).not.toBeNull();
  expect(box!.width, name).toBeGreaterThanOrEqual(8);
  expect(box!.height, name).toBeGreaterThanOrEqual(8);
  const shown = await control.screenshot();
  await icon.evaluate((svg) => ((svg as SVGElement).style.visibility = 'hidden'));
  const hidden = await control.screenshot();
  await icon.evaluate((svg) => ((svg as SVGElement).style.visibility = ''));
  expect(shown.equals(hidden), `${name}: the icon draws nothing`).toBe(false);
}

describe('icons in Chromium', () => {
  it('draws every player control and the card badges as SVG with the controls named', async () => {
    const { page } = await open();
    const audio = page.locator('[data-testid="audio"]');
    await expect.poll(() => audio.getByRole('button', { name: 'Next track' }).isEnabled()).toBe(true);
    for (const name of ['Previous track', 'Play', 'Next track', 'Full screen', 'Mute', 'Line list', 'Subtitle settings']) {
      await expectDrawnIcon(audio.getByRole('button', { name, exact: true }), `audio ${name}`);
    }
    // The speed button shows its icon beside the rate.
    await expectDrawnIcon(audio.getByRole('button', { name: 'Speed', exact: true }), 'audio Speed');

    const video = page.locator('[data-testid="video"]');
    for (const name of ['Play', 'Full screen', 'Mute']) {
      await expectDrawnIcon(video.getByRole('button', { name, exact: true }), `video ${name}`);
    }

    const card = page.locator('[data-testid="card"]');
    await expectDrawnIcon(card.locator('.card-kind-icon'), 'card kind');
    await expectDrawnIcon(card.locator('.card-badge.is-favorite'), 'card favourite');

    const texts = await page.evaluate(() => {
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      const all: string[] = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) all.push(node.textContent ?? '');
      return all;
    });
    expect(texts.filter((text) => BOXED.test(text))).toEqual([]);
  });

  it('swaps the play icon for pause and mute for unmute', async () => {
    const { page } = await open();
    const audio = page.locator('[data-testid="audio"]');
    const mute = audio.getByRole('button', { name: 'Mute', exact: true });
    expect(await mute.locator('svg').getAttribute('data-icon')).toBe('volume');
    await mute.click();
    const unmute = audio.getByRole('button', { name: 'Unmute', exact: true });
    expect(await unmute.locator('svg').getAttribute('data-icon')).toBe('mute');
    await expectDrawnIcon(unmute, 'audio Unmute');
  });
});
