// The two library-wide searches: spoken lines (shared by the search page
// and the library's lines scope) and scenes. Each runs only with a
// non-empty text, is not retried and stays fresh for 30 s.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';

export const SEARCH_FRESH_MS = 30_000;

// One hit of either search; scene hits start at 0 and carry no line.
export interface SearchHit {
  media_id: number;
  work_id: number | null;
  work_title: string | null;
  cover_id: number | null;
  media_title: string;
  start_ms: number;
  text?: string;
  translation?: string | null;
}

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const id = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function readHits(answer: unknown, lines: boolean): SearchHit[] {
  if (!Array.isArray(answer)) return [];
  const hits: SearchHit[] = [];
  for (const row of answer) {
    const mediaId = id(row?.media_id);
    if (mediaId === null) continue;
    hits.push({
      media_id: mediaId,
      work_id: id(row.work_id),
      work_title: text(row.work_title),
      cover_id: id(row.cover_id),
      media_title: text(row.media_title) ?? '',
      start_ms: lines ? Math.max(0, id(row.start_ms) ?? 0) : 0,
      ...(lines ? { text: text(row.text) ?? '', translation: text(row.translation) } : {}),
    });
  }
  return hits;
}

const options = { retry: false, staleTime: SEARCH_FRESH_MS, placeholderData: keepPreviousData } as const;

export function useLineSearch(query: string, enabled = true) {
  return useQuery({
    queryKey: queryKeys.lineSearch(query),
    queryFn: async () => readHits(await coreApi.searchLines(query), true),
    enabled: enabled && query !== '',
    ...options,
  });
}

export function useSceneSearch(query: string, enabled = true) {
  return useQuery({
    queryKey: queryKeys.sceneSearch(query),
    queryFn: async () => readHits(await coreApi.sceneSearch(query), false),
    enabled: enabled && query !== '',
    ...options,
  });
}
