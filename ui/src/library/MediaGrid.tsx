// The files grid: a virtualised window onto a media list of any length.
// At most MAX_PAGES pages around the visible rows are held; scrolling near
// an end loads the neighbouring page, and a jump far outside the held pages
// seeks straight to the target instead of loading everything in between.
import { useInfiniteQuery, useQueryClient, type InfiniteData } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { viewStore } from '../stores';
import { EmptyListNote } from './SearchedNote';
import { GridFailure, GridList, GridNote, rowStyle, SkeletonCard, useGridRows, visibleRows } from './gridRows';
import { columnsFor, GRID_OVERSCAN_ROWS, mediaRowHeight, useScrollWidth } from './layout';
import { MediaCard } from './MediaCard';
import { itemAt, loadedRange, MAX_PAGES, nextPagingStep, PAGE_SIZE, seekTarget } from './mediaPages';
import { readMediaPage, type Cursor, type ListFilter, type MediaPage } from './records';
import './library.css';

// Opens the viewer at a list position.
export type OpenPosition = (position: number) => Promise<void>;

export interface MediaGridProps {
  filter: ListFilter;
  onTotal?: (total: number) => void;
  onNavigateReady?: (open: OpenPosition) => void;
  // The library is still being read for the first time.
  forming?: boolean;
}

type Pages = InfiniteData<MediaPage, Cursor>;

export function MediaGrid({ filter, onTotal, onNavigateReady, forming = false }: MediaGridProps) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const scrollRef = useRef<HTMLDivElement>(null);
  const width = useScrollWidth(scrollRef);
  const columns = columnsFor(width);
  const rowHeight = mediaRowHeight(width, columns);
  const key = queryKeys.media(filter);

  const query = useInfiniteQuery({
    queryKey: key,
    queryFn: async ({ pageParam }) => readMediaPage(await coreApi.listMedia(filter, pageParam, PAGE_SIZE)),
    initialPageParam: null as Cursor,
    getNextPageParam: (last) => last.next_cursor ?? undefined,
    getPreviousPageParam: (first) => first.prev_cursor ?? undefined,
    maxPages: MAX_PAGES,
    staleTime: Infinity,
    gcTime: 0,
    retry: 1,
  });
  const pages = query.data?.pages ?? [];
  const range = loadedRange(pages);
  const total = range.total;
  const rows = Math.ceil(total / columns);

  // The seek in flight: its generation, and whether one runs. A new filter
  // starts a new generation, so an older seek's answer is dropped.
  const generation = useRef(0);
  const seeking = useRef(false);
  const [seekBusy, setSeekBusy] = useState(false);
  const [seekError, setSeekError] = useState<string | null>(null);
  const loading = useRef(false);

  const latest = useRef({ filter, key, pages, total, columns });
  latest.current = { filter, key, pages, total, columns };

  // Both keep their identity while the rows stay the same (see useGridRows).
  const heldPages = query.data?.pages;
  const estimateRow = useCallback(() => rowHeight, [rowHeight]);
  const rowKey = useCallback(
    (row: number) => {
      const first = itemAt(heldPages ?? [], row * columns);
      return first ? `media-${first.id}` : `row-${row}`;
    },
    [heldPages, columns],
  );
  const virtualizer = useGridRows({
    scrollRef,
    count: rows,
    rowHeight: estimateRow,
    heightKey: rowHeight,
    overscan: GRID_OVERSCAN_ROWS,
    rowKey,
  });

  const filterText = JSON.stringify(filter);
  useEffect(() => {
    generation.current += 1;
    seeking.current = false;
    setSeekBusy(false);
    setSeekError(null);
    scrollRef.current?.scrollTo({ top: 0 });
  }, [filterText]);

  useEffect(() => {
    onTotal?.(total);
  }, [onTotal, total]);

  const seek = useCallback(
    async (position: number) => {
      const { filter: current, key: currentKey, pages: held } = latest.current;
      const first = held[0];
      if (!first || seeking.current) return;
      const mine = ++generation.current;
      seeking.current = true;
      setSeekBusy(true);
      setSeekError(null);
      await client.cancelQueries({ queryKey: currentKey, exact: true });
      try {
        const cursor = await coreApi.seekMedia(current, first.snapshot, seekTarget(position));
        const page = readMediaPage(await coreApi.listMedia(current, cursor, PAGE_SIZE));
        if (generation.current === mine) client.setQueryData<Pages>(currentKey, { pages: [page], pageParams: [cursor] });
      } catch (error) {
        if (generation.current === mine) setSeekError(errorText(error));
      } finally {
        if (generation.current === mine) {
          seeking.current = false;
          setSeekBusy(false);
        }
      }
    },
    [client],
  );

  // After every render: page or seek towards the visible rows.
  const fetching = query.isFetching;
  useEffect(() => {
    if (fetching || seekBusy || seeking.current || loading.current || pages.length === 0) return;
    const visible = visibleRows(virtualizer);
    if (!visible) return;
    const step = nextPagingStep(range, visible.first, visible.last, columns, query.hasPreviousPage, query.hasNextPage);
    if (step.kind === 'seek') void seek(step.position);
    else if (step.kind !== 'none') {
      loading.current = true;
      const load = step.kind === 'next' ? query.fetchNextPage() : query.fetchPreviousPage();
      void load.finally(() => {
        loading.current = false;
      });
    }
  });

  const open = useCallback<OpenPosition>(
    async (position) => {
      const { filter: current, pages: held, total: count, columns: perRow } = latest.current;
      if (!Number.isInteger(position) || position < 0 || position >= count) return;
      let item = itemAt(held, position);
      if (!item) {
        const first = held[0];
        if (!first) return;
        try {
          const cursor = await coreApi.seekMedia(current, first.snapshot, position);
          item = readMediaPage(await coreApi.listMedia(current, cursor, 1)).items[0];
        } catch {
          return;
        }
      }
      if (!item) return;
      viewStore.getState().openViewer(item.id, position);
      virtualizer.scrollToIndex(Math.floor(position / perRow));
    },
    [virtualizer],
  );
  useEffect(() => {
    onNavigateReady?.(open);
  }, [onNavigateReady, open]);

  let body: JSX.Element | null = null;
  if (query.isPending) body = <GridNote>{t('common.loading')}</GridNote>;
  else if (query.isError && pages.length === 0) body = <GridFailure error={query.error} retry={() => void query.refetch()} />;
  else if (total === 0) body = <EmptyListNote text={t(forming ? 'gallery.forming' : 'gallery.empty')} query={filter.query} />;

  return (
    <div className="library-grid" data-grid="media">
      {seekError ? <GridNote tone="error">{msg(seekError)}</GridNote> : null}
      <div ref={scrollRef} className="grid-scroll" data-gallery="">
        {body ?? (
          <GridList label={t('gallery.count', { count: total })} height={virtualizer.getTotalSize()}>
            {virtualizer.getVirtualItems().map((row) => (
              <div key={row.key} className="grid-row" style={rowStyle(row.start, rowHeight, 0, columns)}>
                {Array.from({ length: columns }, (_, column) => {
                  const position = row.index * columns + column;
                  if (position >= total) return null;
                  const item = itemAt(pages, position);
                  return (
                    <div key={column} className="grid-cell" role="listitem">
                      {item ? <MediaCard media={item} index={position} /> : <SkeletonCard />}
                    </div>
                  );
                })}
              </div>
            ))}
          </GridList>
        )}
      </div>
    </div>
  );
}
