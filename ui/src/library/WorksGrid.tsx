// The works grid: every page of `list_works` held, the next one loaded as
// the rows near the end, a card per work with picking, and in the shelf
// view the strip of child shelves above the rows.
import { useInfiniteQuery, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type MouseEvent,
  type RefObject,
} from 'react';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { contextMenuState } from '../menu';
import { queryKeys } from '../queryKeys';
import { createShelf, ShelfStrip, WORKS_SCROLL_ATTR } from '../shelves';
import { pickStore, usePickStore, viewStore } from '../stores';
import { showsOriginalTitle } from '../text';
import { GridFailure, GridList, GridNote, rowStyle, SkeletonCard, useFirstFrameDrawn, useGridRows, useRowSlots, visibleRows } from './gridRows';
import { EmptyListNote } from './SearchedNote';
import { columnsFor, GRID_OVERSCAN_ROWS, useScrollWidth, workRowHeight } from './layout';
import { PictureGateContext, useGridPictureGate } from './pictureGate';
import { filterActive, readWorksPage, type ListFilter, type Work, type WorksPage } from './records';
import { WorkCard, type PickGesture } from './WorkCard';
import './library.css';

export const WORKS_PAGE_SIZE = 128;
// The next page is asked for when this many rows past the last visible one
// reach the end of the loaded works: far enough ahead that a fast fling
// (about two rows a frame) meets loaded works instead of placeholder cards,
// and short of the first page's end at the start, so a window of usual
// height asks for one page until the user scrolls.
export const LOAD_AHEAD_ROWS = 12;

// Whether the rows up to `lastVisible` come near enough to the end of the
// `loaded` works to ask for the next page.
export function wantsNextWorksPage(lastVisible: number, columns: number, loaded: number): boolean {
  return (lastVisible + LOAD_AHEAD_ROWS) * columns >= loaded;
}
const FORMING_SKELETON_ROWS = 2;

export interface WorksGridProps {
  filter: ListFilter;
  onTotal?: (total: number) => void;
  forming?: boolean;
  // Absent outside the shelf view; null at the top level of shelves.
  shelf?: number | null;
}

// The list the grid reads: in the shelf view the shelf's (0 at the top
// level), else the filter's.
export function worksListFilter(filter: ListFilter, shelf: number | null | undefined): ListFilter {
  return shelf !== undefined ? { ...filter, shelf_id: shelf ?? 0 } : filter;
}

// The grid's pages of a list, as the grid and the start-up's early read ask
// for them.
export function worksPagesQuery(listFilter: ListFilter) {
  return {
    queryKey: queryKeys.works(listFilter),
    queryFn: async ({ pageParam }: { pageParam: number }) =>
      readWorksPage(await coreApi.listWorks(listFilter, pageParam, WORKS_PAGE_SIZE)),
    initialPageParam: 0,
    getNextPageParam: (last: WorksPage) => last.next_offset ?? undefined,
    staleTime: Infinity,
    retry: 1,
  } as const;
}

// The number of works a list holds, read with a one-work page.
export function worksTotalQuery(listFilter: ListFilter) {
  return {
    queryKey: queryKeys.worksTotal(listFilter),
    queryFn: async () => readWorksPage(await coreApi.listWorks(listFilter, 0, 1)).total,
    retry: 1,
  } as const;
}

// What a click on a card does: Shift picks a range over the loaded works,
// Ctrl, Meta or selection mode toggles the work, anything else opens it.
export function pickOrOpen(work: Work, gesture: PickGesture, loaded: readonly Work[]): void {
  const picks = pickStore.getState();
  if (gesture.shift) picks.range(loaded.map((w) => w.id), work.id);
  else if (gesture.toggle || picks.mode) picks.toggle(work.id);
  else viewStore.getState().openWork(work.id, work.cover_id, work.title);
}

export function WorksGrid({ filter, onTotal, forming = false, shelf }: WorksGridProps) {
  const { t, locale } = useI18n();
  const client = useQueryClient();
  const scrollRef = useRef<HTMLDivElement>(null);
  const width = useScrollWidth(scrollRef);
  const columns = columnsFor(width);
  const inShelves = shelf !== undefined;
  const shelfId = shelf ?? null;
  const listFilter = useMemo<ListFilter>(() => worksListFilter(filter, inShelves ? shelfId : undefined), [filter, inShelves, shelfId]);
  const [stripHeight, setStripHeight] = useState(0);
  const offset = inShelves ? stripHeight : 0;

  const query = useInfiniteQuery(worksPagesQuery(listFilter));
  const works = useMemo(() => query.data?.pages.flatMap((page) => page.items) ?? [], [query.data]);
  const total = query.data?.pages[0]?.total ?? 0;
  // The top of the shelves lists beside the shelves only the works on none,
  // yet it is the page of the whole library: its count is of every work,
  // shelved or not, as Get info counts them (which also counts the adult
  // works the all-ages setting hides). Until that count is read, none is
  // shown rather than the unshelved one.
  const topOfShelves = inShelves && shelfId === null;
  const whole = useQuery({ ...worksTotalQuery(filter), enabled: topOfShelves });
  const shownTotal = !topOfShelves ? total : whole.isError ? total : (whole.data ?? 0);
  const originals = useMemo(() => works.some((w) => showsOriginalTitle(w.original_title, w.title)), [works]);
  const rowHeight = workRowHeight(width, columns, originals);
  const emptyForming = forming && total === 0 && !query.isPending;
  const rows = emptyForming ? FORMING_SKELETON_ROWS : Math.ceil(total / columns);

  const picked = usePickStore((state) => state.ids);
  const selecting = usePickStore((state) => state.mode);
  const pickPositions = useMemo(() => new Map(picked.map((id, at) => [id, at + 1])), [picked]);

  const latest = useRef({ works, columns });
  latest.current = { works, columns };

  const filterText = JSON.stringify(listFilter);
  useEffect(() => {
    scrollRef.current?.scrollTo({ top: 0 });
  }, [filterText]);

  useEffect(() => {
    onTotal?.(shownTotal);
  }, [onTotal, shownTotal]);

  useEffect(() => {
    pickStore.getState().setVisible(works);
  }, [works]);
  useEffect(() => () => pickStore.getState().setVisible([]), []);

  // Selection mode ends with Escape unless the viewer, a dialog or a menu
  // has the user's attention.
  useEffect(() => {
    if (!selecting) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const view = viewStore.getState();
      if (view.viewerOpen || contextMenuState.getState().at !== null) return;
      if (document.querySelector('dialog[open], [role="dialog"], [role="alertdialog"]')) return;
      pickStore.getState().setMode(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [selecting]);

  const onPick = useCallback((work: Work, gesture: PickGesture) => pickOrOpen(work, gesture, latest.current.works), []);

  const onBackgroundMenu = (event: MouseEvent<HTMLDivElement>) => {
    if (!inShelves || event.defaultPrevented) return;
    event.preventDefault();
    contextMenuState.getState().open(event.clientX, event.clientY, [
      { id: 'new-shelf', label: t('shelf.new'), onSelect: () => void createShelf(client, locale, shelfId) },
    ]);
  };

  let body: JSX.Element | null = null;
  if (query.isPending) body = <GridNote>{t('work.loading')}</GridNote>;
  else if (query.isError && works.length === 0) body = <GridFailure error={query.error} retry={() => void query.refetch()} />;
  else if (total === 0 && !emptyForming) {
    let text: string;
    if (inShelves) text = t('shelf.hint');
    else if (filter.favorite === true && !filterActive({ ...filter, favorite: false })) text = t('work.noFavorites');
    else if (filterActive(filter)) text = t('work.empty');
    else if ((filter.root_id ?? null) !== null) text = t('work.noneInFolder');
    else text = t('work.none');
    body = <EmptyListNote text={text} query={filter.query} />;
  }

  return (
    <div className="library-grid" data-grid="works">
      <div ref={scrollRef} className="grid-scroll" data-gallery="" {...{ [WORKS_SCROLL_ATTR]: '' }} onContextMenu={onBackgroundMenu}>
        {inShelves ? <ShelfStrip parent={shelfId} columns={columns} onHeight={setStripHeight} /> : null}
        {emptyForming ? <GridNote>{t('work.forming')}</GridNote> : null}
        {body ?? (
          <WorksRows
            scrollRef={scrollRef}
            label={t('work.count', { count: total })}
            works={works}
            total={total}
            rows={rows}
            columns={columns}
            rowHeight={rowHeight}
            offset={offset}
            emptyForming={emptyForming}
            pickPositions={pickPositions}
            selecting={selecting}
            onPick={onPick}
            shelf={shelfId}
            nextPage={query.hasNextPage && !query.isFetching ? query.fetchNextPage : null}
          />
        )}
      </div>
    </div>
  );
}

interface WorksRowsProps {
  scrollRef: RefObject<HTMLDivElement | null>;
  label: string;
  works: readonly Work[];
  total: number;
  rows: number;
  columns: number;
  rowHeight: number;
  offset: number;
  emptyForming: boolean;
  pickPositions: ReadonlyMap<number, number>;
  selecting: boolean;
  onPick: (work: Work, gesture: PickGesture) => void;
  shelf: number | null;
  // Asks for the next page; null while there is none or one is on its way.
  nextPage: (() => unknown) | null;
}

// The grid's rows over the scroll area. The virtualiser renders this part
// alone on each scroll, and only the rows whose works changed render again.
function WorksRows({ scrollRef, label, works, total, rows, columns, rowHeight, offset, emptyForming, nextPage, ...cards }: WorksRowsProps) {
  // Before the virtualiser: the gate hears each scroll first.
  const pictureGate = useGridPictureGate(scrollRef);
  // Both keep their identity while the rows stay the same (see useGridRows).
  const estimateRow = useCallback(() => rowHeight, [rowHeight]);
  const drawn = useFirstFrameDrawn();
  const rowKey = useCallback(
    (row: number) => {
      const first = works[row * columns];
      return first ? `work-${first.id}` : row;
    },
    [works, columns],
  );
  const virtualizer = useGridRows({
    scrollRef,
    count: rows,
    rowHeight: estimateRow,
    heightKey: `${rowHeight}:${offset}`,
    overscan: drawn ? GRID_OVERSCAN_ROWS : 0,
    offset,
    rowKey,
    observe: drawn,
  });

  // While the grid scrolls its rows keep their slots' order; the
  // virtualiser's render as the scrolling ends puts them back into row
  // order.
  const rowSlots = useRowSlots(
    virtualizer.getVirtualItems(),
    rows,
    drawn ? Math.ceil((virtualizer.scrollRect?.height ?? 0) / rowHeight) + 1 + 2 * GRID_OVERSCAN_ROWS : 0,
    rowHeight,
    !virtualizer.isScrolling,
  );

  // A focused card handed on to another work loses the focus, as it did
  // when its row left the range: Enter must not open a work that the user
  // never moved to.
  const focusedWork = useRef<string | null>(null);
  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    focusedWork.current = event.target.closest('[data-work-id]')?.getAttribute('data-work-id') ?? null;
  };
  const listRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const active = document.activeElement;
    if (!(active instanceof HTMLElement) || !listRef.current?.contains(active)) return;
    const card = active.closest('[data-work-id]');
    if (card && card.getAttribute('data-work-id') !== focusedWork.current) active.blur();
  });

  useEffect(() => {
    const visible = visibleRows(virtualizer);
    if (visible && nextPage && wantsNextWorksPage(visible.last, columns, works.length)) void nextPage();
  });

  return (
    <PictureGateContext.Provider value={pictureGate}>
      <GridList label={label} height={virtualizer.getTotalSize()} listRef={listRef} onFocus={onFocus}>
        {rowSlots.map(({ row, slot }) => (
          <WorkRow
            key={slot}
            index={row.index}
            start={row.start}
            works={works}
            total={total}
            columns={columns}
            rowHeight={rowHeight}
            offset={offset}
            emptyForming={emptyForming}
            {...cards}
          />
        ))}
      </GridList>
    </PictureGateContext.Provider>
  );
}

interface WorkRowProps extends Omit<WorksRowsProps, 'scrollRef' | 'label' | 'rows' | 'nextPage'> {
  index: number;
  start: number;
}

const WorkRow = memo(function WorkRow({
  index,
  start,
  works,
  total,
  columns,
  rowHeight,
  offset,
  emptyForming,
  pickPositions,
  selecting,
  onPick,
  shelf,
}: WorkRowProps) {
  return (
    <div className="grid-row" style={rowStyle(start, rowHeight, offset, columns)}>
      {Array.from({ length: columns }, (_, column) => {
        const position = index * columns + column;
        if (emptyForming) return <SkeletonCard key={column} />;
        if (position >= total) return null;
        const work = works[position];
        return (
          <div key={column} className="grid-cell" role="listitem">
            {work ? (
              <WorkCard work={work} picked={pickPositions.get(work.id) ?? null} selecting={selecting} onPick={onPick} shelf={shelf} />
            ) : (
              <SkeletonCard />
            )}
          </div>
        );
      })}
    </div>
  );
});
