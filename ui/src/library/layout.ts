// The card layout shared by the files grid, the works grid and the
// duplicates view: columns by the scroll area's width and row heights by
// the card kind, with the width followed as the area resizes.
import { useLayoutEffect, useState, type RefObject } from 'react';

// The width assumed until the scroll area has been measured.
export const DEFAULT_WIDTH_PX = 900;
export const GRID_PADDING_PX = 40;
export const GRID_GAP_PX = 16;
// What a card adds below its square picture: the text lines and padding.
export const MEDIA_CARD_EXTRA_PX = 43;
export const WORK_CARD_EXTRA_PX = 77;
export const ORIGINAL_TITLE_EXTRA_PX = 15;
// Rows kept rendered beyond the visible area on each side.
export const GRID_OVERSCAN_ROWS = 2;

export function columnsFor(width: number): number {
  if (width < 680) return 4;
  if (width < 990) return 5;
  return 6;
}

// The square part of a card: the width left after padding and gaps, shared
// by the columns.
export function cellWidth(width: number, columns: number): number {
  return Math.floor((width - GRID_PADDING_PX - (columns - 1) * GRID_GAP_PX) / columns);
}

export function mediaRowHeight(width: number, columns: number): number {
  return cellWidth(width, columns) + MEDIA_CARD_EXTRA_PX;
}

export function workRowHeight(width: number, columns: number, originalTitles: boolean): number {
  return cellWidth(width, columns) + WORK_CARD_EXTRA_PX + (originalTitles ? ORIGINAL_TITLE_EXTRA_PX : 0);
}

export interface AreaSize {
  width: number;
  height: number;
}

// The size of the last scroll area a grid measured, which the next grid
// assumes until it has measured its own; before any grid has, the pane of
// the frame the page paints first (index.html's), which the scroll area
// fills but for the header above it. With it a grid's first render already
// holds the rows it shows instead of waiting a render for its measure.
let measuredArea: AreaSize | null = null;
let framePane: AreaSize | null = null;

// Notes the first frame's pane while it is laid out, before the first
// render changes the page (a read later would lay out the frame again only
// to replace it).
export function noteFramePane(): void {
  const pane = document.querySelector('main.pane');
  framePane = pane && pane.clientWidth > 0 ? { width: pane.clientWidth, height: pane.clientHeight } : null;
}

export function assumedScrollArea(): AreaSize {
  return measuredArea ?? framePane ?? { width: DEFAULT_WIDTH_PX, height: 0 };
}

// The element's content width, measured on every resize.
export function useScrollWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(() => assumedScrollArea().width);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const measured = element.clientWidth;
      if (measured <= 0) return;
      measuredArea = { width: measured, height: element.clientHeight };
      setWidth(measured);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}
