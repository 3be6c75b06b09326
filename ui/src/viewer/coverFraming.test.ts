import { beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_COVER_ART, storedCoverArt } from '../storage/keys';
import { coverSize, panned } from './coverFraming';

describe('cover framing', () => {
  beforeEach(() => localStorage.clear());

  it('reads stored framings within their ranges, and a bad fit as the default', () => {
    localStorage.setItem('viewer.art.5', JSON.stringify({ fit: 'cover', zoom: 7, x: -4, y: 140 }));
    expect(storedCoverArt.read(5)).toEqual({ fit: 'cover', zoom: 3, x: 0, y: 100 });
    localStorage.setItem('viewer.art.6', JSON.stringify({ fit: 'stretch', zoom: 2, x: 10, y: 10 }));
    expect(storedCoverArt.read(6)).toEqual(DEFAULT_COVER_ART);
    localStorage.setItem('viewer.art.7', '{not json');
    expect(storedCoverArt.read(7)).toEqual(DEFAULT_COVER_ART);
  });

  it('fits below the controls and the caption room, at most twice the natural size', () => {
    const box = { width: 1000, height: 800 };
    // contain with captions: 800 - 124 - max(170, 0.22 * 1000) - 2 * 16 = 424
    expect(coverSize({ width: 500, height: 500 }, box, 'contain', true, 1000)).toEqual({ width: 424, height: 424 });
    // cover: only the controls' room, no margin.
    expect(coverSize({ width: 500, height: 500 }, box, 'cover', true, 1000)).toEqual({ width: 676, height: 676 });
    expect(coverSize({ width: 100, height: 100 }, box, 'cover', false, 1000)).toEqual({ width: 200, height: 200 });
  });

  it('pans against the pointer, slower when zoomed, within 0 to 100', () => {
    const art = { fit: 'contain' as const, zoom: 2, x: 50, y: 50 };
    expect(panned(art, 100, -50, { width: 1000, height: 500 })).toEqual({ ...art, x: 45, y: 55 });
    expect(panned(art, -5000, 0, { width: 1000, height: 500 }).x).toBe(100);
  });
});
