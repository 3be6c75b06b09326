// The pieces both card grids and the duplicates view share: the row
// virtualiser over the scroll area, the visible row range, and the notes
// shown instead of (or above) the rows.
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type ReactNode, type RefObject } from 'react';
import { errorText, useI18n } from '../i18n';
import { Icon } from '../icons';
import { assumedScrollArea } from './layout';

export interface GridOptions {
  scrollRef: RefObject<HTMLDivElement | null>;
  count: number;
  // rowHeight and rowKey should keep their identity while their answers
  // stay the same: a new function makes the virtualiser lay out every row
  // again (all of them, not only the visible ones) on the next render, and
  // the grids render on every scroll.
  rowHeight: (index: number) => number;
  // Changes whenever any row's height changes.
  heightKey: unknown;
  overscan: number;
  // Space above the rows inside the scroll area.
  offset?: number;
  rowKey?: (index: number) => string | number;
  // False keeps the virtualiser off the scroll area (its rows laid out for
  // the size it assumes) until it turns true.
  observe?: boolean;
}

export type GridVirtualizer = Virtualizer<HTMLDivElement, Element>;

export function useGridRows({ scrollRef, count, rowHeight, heightKey, overscan, offset = 0, rowKey, observe = true }: GridOptions) {
  const [initialRect] = useState(assumedScrollArea);
  const virtualizer = useVirtualizer<HTMLDivElement, Element>({
    initialRect,
    count,
    getScrollElement: () => (observe ? scrollRef.current : null),
    estimateSize: rowHeight,
    overscan,
    scrollMargin: offset,
    getItemKey: rowKey,
  });
  // The scroll area is often a parent's element, whose ref is set after
  // this component's layout effects: the render the measure brings about
  // finds it.
  useLayoutEffect(() => {
    if (observe) virtualizer.measure();
  }, [virtualizer, heightKey, observe]);
  return virtualizer;
}

// False until the frame after the first render is on screen, then true for
// good: the grid's first frame holds only the rows in view, and the rows
// around them (overscan and a fling's spare slots, most of a first screen's
// cards) are added once it has been drawn.
export function useFirstFrameDrawn(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (drawn) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A timer set from a frame's callback runs once that frame is drawn.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setDrawn(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [drawn]);
  return drawn;
}

// The visible rows (overscan aside), or null before the first layout.
export function visibleRows(virtualizer: GridVirtualizer): { first: number; last: number } | null {
  const range = virtualizer.range;
  if (!range || virtualizer.options.count === 0) return null;
  return { first: range.startIndex, last: Math.min(range.endIndex, virtualizer.options.count - 1) };
}

// The rendered rows keyed by slot instead of by row: a row leaving the
// range hands its slot (its elements and its cards' components) to the row
// entering, so a fling changes the cards' contents instead of building and
// removing cards. There are at least `least` slots (as many rows as the
// range can hold), never fewer than before, so rows in one range never
// share a slot; the range is filled up to that many with the rows next to
// it (rows of one height, `pitch`), so that as it shifts no slot is left
// empty only to be built again a frame later. Out of order the rows keep
// their slots' order, so no row moves in the document as the range shifts;
// in order (once the grid rests) they go back into row order, the order of
// keyboard focus and of a screen reader, moved by React, which keeps the
// focus where it was.
export interface SlotRow {
  index: number;
  start: number;
}

export function useRowSlots(
  range: readonly SlotRow[],
  rows: number,
  least: number,
  pitch: number,
  inOrder: boolean,
): { row: SlotRow; slot: number }[] {
  const slots = useRef(0);
  slots.current = Math.max(slots.current, least, range.length);
  const count = slots.current;
  const filled: SlotRow[] = range.slice();
  if (filled.length > 0) {
    for (let last = filled[filled.length - 1]; filled.length < count && last.index + 1 < rows; last = filled[filled.length - 1])
      filled.push({ index: last.index + 1, start: last.start + pitch });
    for (let first = filled[0]; filled.length < count && first.index > 0; first = filled[0])
      filled.unshift({ index: first.index - 1, start: first.start - pitch });
  }
  const slotted = filled.map((row) => ({ row, slot: row.index % count }));
  if (!inOrder) slotted.sort((a, b) => a.slot - b.slot);
  return slotted;
}

// A row's box inside the rows container (which starts below the offset).
export function rowStyle(start: number, height: number, offset: number, columns: number) {
  return {
    position: 'absolute' as const,
    top: 0,
    left: 0,
    width: '100%',
    height,
    transform: `translateY(${start - offset}px)`,
    gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
  };
}

export function GridNote({ children, tone }: { children: ReactNode; tone?: 'error' }) {
  return (
    <p className={`grid-note${tone ? ` is-${tone}` : ''}`} role={tone === 'error' ? 'alert' : 'status'}>
      {children}
    </p>
  );
}

// A failed list load: its decoded message and a button that loads again.
export function GridFailure({ error, retry }: { error: unknown; retry: () => void }) {
  const { t, msg } = useI18n();
  return (
    <div className="grid-failure" role="alert">
      <p>{msg(errorText(error))}</p>
      <button type="button" onClick={retry}>
        {t('common.retry')}
      </button>
    </div>
  );
}

export function SkeletonCard() {
  return <div className="card-skeleton" aria-hidden="true" />;
}

// The rows' container: a list named with the total, as tall as all rows.
export function GridList({
  label,
  height,
  children,
  listRef,
  onFocus,
}: {
  label: string;
  height: number;
  children: ReactNode;
  listRef?: RefObject<HTMLDivElement>;
  onFocus?: (event: FocusEvent<HTMLDivElement>) => void;
}) {
  return (
    <div ref={listRef} className="grid-rows" role="list" aria-label={label} style={{ height }} onFocus={onFocus}>
      {children}
    </div>
  );
}

// A card's "⋯" button; `open` places the card's menu below it.
export function CardMoreButton({ open }: { open: (button: HTMLElement) => void }) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      className="card-more"
      aria-label={t('menu.more')}
      title={t('menu.more')}
      onClick={(event) => open(event.currentTarget)}
    >
      <Icon name="more" />
    </button>
  );
}
