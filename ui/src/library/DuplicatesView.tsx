// The duplicates view: the files that have an identical or similar twin,
// grouped, each group headed by its oldest file. Opening the view asks the
// backend to hash what is missing and follows that work until it is done.
import { useInfiniteQuery, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useI18n, type MessageKey } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { duplicateRows, groupDuplicates } from './duplicates';
import { EmptyListNote } from './SearchedNote';
import { GridFailure, GridList, GridNote, rowStyle, useGridRows } from './gridRows';
import { columnsFor, mediaRowHeight, useScrollWidth } from './layout';
import { MediaCard } from './MediaCard';
import { PAGE_SIZE } from './mediaPages';
import { readMediaPage, type Cursor, type ListFilter } from './records';
import './library.css';

export const DUPLICATES_LIMIT = 4096;
export const SIMILAR_POLL_MS = 2000;
export const HEADER_ROW_PX = 44;
const OVERSCAN_ROWS = 3;
const KIND_KEYS: Record<string, MessageKey> = { exact: 'dup.exact', near: 'dup.near', mixed: 'dup.mixed' };

export interface SimilarProgress {
  total: number;
  done: number;
}

function readProgress(value: unknown): SimilarProgress {
  const raw = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return { total: count(raw.total), done: count(raw.done) };
}

const running = (progress: SimilarProgress | undefined) => progress !== undefined && progress.done < progress.total;

// The hashing progress: `prepare_similar` on the view's first run, then
// `similar_progress` every SIMILAR_POLL_MS while files are left to hash.
function useSimilarProgress() {
  const prepared = useRef(false);
  return useQuery({
    queryKey: queryKeys.similarProgress(),
    queryFn: async () => {
      if (!prepared.current) {
        prepared.current = true;
        return readProgress(await coreApi.prepareSimilar());
      }
      return readProgress(await coreApi.similarProgress());
    },
    refetchInterval: (query) => (running(query.state.data) ? SIMILAR_POLL_MS : false),
    retry: false,
    gcTime: 0,
  });
}

export interface DuplicatesViewProps {
  filter: ListFilter;
  // Told the number of duplicate files in the list, for the header's count.
  onTotal?: (total: number) => void;
}

export function DuplicatesView({ filter, onTotal }: DuplicatesViewProps) {
  const { t } = useI18n();
  const client = useQueryClient();
  const scrollRef = useRef<HTMLDivElement>(null);
  const width = useScrollWidth(scrollRef);
  const columns = columnsFor(width);
  const cardHeight = mediaRowHeight(width, columns);
  const key = queryKeys.mediaGrouped(filter);

  const progress = useSimilarProgress();
  const hashing = running(progress.data);
  // Hashing that ends brings new groups: the list is read again.
  const wasHashing = useRef(false);
  const keyRef = useRef(key);
  keyRef.current = key;
  useEffect(() => {
    if (wasHashing.current && !hashing) void client.invalidateQueries({ queryKey: keyRef.current, exact: true });
    wasHashing.current = hashing;
  }, [hashing, client]);

  const list = useInfiniteQuery({
    queryKey: key,
    queryFn: async ({ pageParam }) => readMediaPage(await coreApi.listMedia(filter, pageParam, PAGE_SIZE)),
    initialPageParam: null as Cursor,
    getNextPageParam: (last, all) =>
      all.reduce((sum, page) => sum + page.items.length, 0) >= DUPLICATES_LIMIT ? undefined : (last.next_cursor ?? undefined),
    staleTime: Infinity,
    retry: 1,
  });
  // Pages are loaded one after another, without waiting for scrolling.
  const { hasNextPage, isFetching, fetchNextPage } = list;
  useEffect(() => {
    if (hasNextPage && !isFetching) void fetchNextPage();
  }, [hasNextPage, isFetching, fetchNextPage]);

  const items = useMemo(() => list.data?.pages.flatMap((page) => page.items) ?? [], [list.data]);
  const total = list.data?.pages[0]?.total ?? 0;
  useEffect(() => {
    onTotal?.(total);
  }, [onTotal, total]);
  const rows = useMemo(() => duplicateRows(groupDuplicates(items), columns), [items, columns]);

  // Both keep their identity while the rows stay the same (see useGridRows).
  const rowHeight = useCallback((index: number) => (rows[index]?.type === 'header' ? HEADER_ROW_PX : cardHeight), [rows, cardHeight]);
  const rowKey = useCallback((index: number) => rows[index]?.key ?? index, [rows]);
  const virtualizer = useGridRows({
    scrollRef,
    count: rows.length,
    rowHeight,
    heightKey: `${cardHeight}:${rows.length}:${columns}`,
    overscan: OVERSCAN_ROWS,
    rowKey,
  });

  let body: JSX.Element | null = null;
  if (list.isPending || (items.length === 0 && progress.isPending)) body = <GridNote>{t('common.loading')}</GridNote>;
  else if (list.isError && items.length === 0) body = <GridFailure error={list.error} retry={() => void list.refetch()} />;
  else if (items.length === 0)
    body = (
      <EmptyListNote
        text={hashing && progress.data ? t('dup.hashing', { done: progress.data.done, total: progress.data.total }) : t('dup.empty')}
        query={filter.query}
      />
    );

  return (
    <div className="library-grid" data-grid="duplicates">
      {body === null && hashing && progress.data ? (
        <GridNote>{t('dup.hashing', { done: progress.data.done, total: progress.data.total })}</GridNote>
      ) : null}
      {body === null && total > DUPLICATES_LIMIT ? (
        <GridNote>{t('dup.truncated', { count: DUPLICATES_LIMIT })}</GridNote>
      ) : null}
      <div ref={scrollRef} className="grid-scroll" data-gallery="">
        {body ?? (
          <GridList label={t('gallery.count', { count: total })} height={virtualizer.getTotalSize()}>
            {virtualizer.getVirtualItems().map((virtual) => {
              const row = rows[virtual.index];
              if (!row) return null;
              if (row.type === 'header') {
                return (
                  <div key={row.key} className="dup-header" style={rowStyle(virtual.start, HEADER_ROW_PX, 0, 1)}>
                    <span className={`dup-kind is-${row.group.kind}`}>{t(KIND_KEYS[row.group.kind])}</span>
                    <span className="dup-size">{t('dup.count', { count: row.group.items.length })}</span>
                  </div>
                );
              }
              return (
                <div key={row.key} className="grid-row" style={rowStyle(virtual.start, cardHeight, 0, columns)}>
                  {row.items.map((item) => (
                    <div key={item.id} className="grid-cell" role="listitem">
                      <MediaCard media={item} index={-1} first={item.id === row.group.firstId} />
                    </div>
                  ))}
                </div>
              );
            })}
          </GridList>
        )}
      </div>
    </div>
  );
}
