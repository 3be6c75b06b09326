import { describe, expect, it } from 'vitest';
import { columnsFor, mediaRowHeight, workRowHeight } from './layout';
import { itemAt, loadedRange, nextPagingStep, seekTarget, type LoadedRange } from './mediaPages';
import { readMediaPage } from './records';

describe('grid layout', () => {
  it.each([
    [679, 4, 190],
    [680, 5, 158],
    [989, 5, 220],
    [990, 6, 188],
    [900, 5, 202],
  ])('width %i gives %i columns and a file row of %i px', (width, columns, height) => {
    expect(columnsFor(width)).toBe(columns);
    expect(mediaRowHeight(width, columns)).toBe(height);
  });

  it('work rows are taller, and taller again with original titles', () => {
    expect(workRowHeight(679, 4, false)).toBe(147 + 77);
    expect(workRowHeight(679, 4, true)).toBe(147 + 77 + 15);
  });
});

describe('paging steps', () => {
  // Kept pages cover positions 12,800 to 13,568 of 100,000; six columns.
  const range: LoadedRange = { start: 12_800, end: 13_568, total: 100_000 };
  const step = (first: number, last: number, previous = true, next = true) =>
    nextPagingStep(range, first, last, 6, previous, next);

  it('does nothing while the visible cells lie well inside the kept pages', () => {
    expect(step(2200, 2205)).toEqual({ kind: 'none' });
  });

  it('loads the page before when the view lies at most 256 positions before the start', () => {
    // first cell 12,600: 200 before the start
    expect(step(2100, 2105)).toEqual({ kind: 'previous' });
    expect(step(2100, 2105, false)).toEqual({ kind: 'none' });
  });

  it('seeks when the view lies more than 256 positions before the start', () => {
    expect(step(2000, 2005)).toEqual({ kind: 'seek', position: 12_000 });
  });

  it('loads the page after when the view nears the end, and seeks when far past it', () => {
    // last visible cells reach within two rows of the end
    expect(step(2255, 2260)).toEqual({ kind: 'next' });
    expect(step(2255, 2260, true, false)).toEqual({ kind: 'none' });
    expect(step(8000, 8005)).toEqual({ kind: 'seek', position: 48_000 });
  });

  it('seeks to the start of the target page', () => {
    expect(seekTarget(50_000)).toBe(49_920);
    expect(seekTarget(127)).toBe(0);
    expect(seekTarget(128)).toBe(128);
  });

  it('finds items across the kept pages', () => {
    const page = (start: number, count: number) =>
      readMediaPage({ start_index: start, total: 1000, items: Array.from({ length: count }, (_, i) => ({ id: start + i + 1 })) });
    const pages = [page(256, 128), page(384, 10)];
    expect(loadedRange(pages)).toEqual({ start: 256, end: 394, total: 1000 });
    expect(itemAt(pages, 256)?.id).toBe(257);
    expect(itemAt(pages, 393)?.id).toBe(394);
    expect(itemAt(pages, 394)).toBeUndefined();
    expect(itemAt(pages, 0)).toBeUndefined();
  });
});
