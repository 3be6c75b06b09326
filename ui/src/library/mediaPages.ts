// The files grid's window onto a list of any length: at most MAX_PAGES
// pages of PAGE_SIZE items around the visible rows, extended by one page
// when the view nears an end and replaced by a seek when it jumps far.
import type { MediaItem, MediaPage } from './records';

export const PAGE_SIZE = 128;
export const MAX_PAGES = 6;
// A jump of more than this many positions seeks instead of paging.
export const SEEK_DISTANCE = 256;

// Where the kept pages start (S) and end (L, exclusive), and the total.
export interface LoadedRange {
  start: number;
  end: number;
  total: number;
}

export function loadedRange(pages: readonly MediaPage[]): LoadedRange {
  if (pages.length === 0) return { start: 0, end: 0, total: 0 };
  const last = pages[pages.length - 1];
  return { start: pages[0].start_index, end: last.start_index + last.items.length, total: pages[0].total };
}

export function itemAt(pages: readonly MediaPage[], position: number): MediaItem | undefined {
  for (const page of pages) {
    const offset = position - page.start_index;
    if (offset >= 0 && offset < page.items.length) return page.items[offset];
  }
  return undefined;
}

// The list position a seek to `position` asks for: its page's start.
export function seekTarget(position: number): number {
  return Math.floor(position / PAGE_SIZE) * PAGE_SIZE;
}

export type PagingStep =
  | { kind: 'none' }
  | { kind: 'previous' }
  | { kind: 'next' }
  | { kind: 'seek'; position: number };

// What the grid does for the visible rows `firstRow` to `lastRow`
// (inclusive) when nothing is loading: seek when the visible cells lie far
// outside the kept pages, load the neighbouring page when they near an end.
export function nextPagingStep(
  range: LoadedRange,
  firstRow: number,
  lastRow: number,
  columns: number,
  hasPrevious: boolean,
  hasNext: boolean,
): PagingStep {
  const first = firstRow * columns;
  const end = Math.min(range.total, (lastRow + 1) * columns);
  if (first < range.start) {
    if (range.start - first > SEEK_DISTANCE) return { kind: 'seek', position: first };
    return hasPrevious ? { kind: 'previous' } : { kind: 'none' };
  }
  if (end > range.end - 2 * columns) {
    if (first > range.end + SEEK_DISTANCE) return { kind: 'seek', position: first };
    return hasNext ? { kind: 'next' } : { kind: 'none' };
  }
  return { kind: 'none' };
}
