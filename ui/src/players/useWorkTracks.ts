// A work's tracks for the audio player: one page of 128 rows at a time
// (paged by the last id), and the whole id list that next and previous walk.
// The id list holds the playing track's variant only (its copy in mp3/,
// wav/ or hi-res folders), so "in order" plays one copy of each track; it is
// read again only when the playing track leaves it.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import type { TrackRow } from './TrackPopover';

export const TRACK_PAGE = 128;

const rowsOf = (value: unknown): TrackRow[] =>
  Array.isArray(value) ? value.filter((row): row is TrackRow => typeof row?.id === 'number') : [];
const idsOf = (value: unknown): number[] =>
  Array.isArray(value) ? value.filter((id): id is number => typeof id === 'number') : [];

export interface WorkTracks {
  page: TrackRow[];
  hasMore: boolean;
  later: boolean;
  more: () => void;
  first: () => void;
  ids: number[];
  idsLoaded: boolean;
}

export function useWorkTracks(workId: number | null, mediaId: number): WorkTracks {
  const [cursor, setCursor] = useState<number | null>(null);
  useEffect(() => setCursor(null), [mediaId]);
  const pageQuery = useQuery({
    queryKey: queryKeys.tracks(workId ?? 0, cursor),
    queryFn: async () => rowsOf(await coreApi.tracks(workId!, cursor)),
    enabled: workId !== null,
    gcTime: 0,
  });
  const [anchor, setAnchor] = useState({ workId, mediaId });
  const playing = anchor.workId === workId ? anchor.mediaId : mediaId;
  const idQuery = useQuery({
    queryKey: queryKeys.trackIds(workId ?? 0, playing),
    queryFn: async () => idsOf(await coreApi.trackIds(workId!, playing)),
    enabled: workId !== null,
    staleTime: Infinity,
    // Another variant's list of the same work stands in while the new one loads.
    placeholderData: (previous, query) => (query?.queryKey[1] === (workId ?? 0) ? previous : undefined),
  });
  const loadedIds = idQuery.isPlaceholderData ? undefined : idQuery.data;
  useEffect(() => {
    const left = anchor.mediaId !== mediaId && loadedIds !== undefined && !loadedIds.includes(mediaId);
    if (anchor.workId !== workId || left) {
      setAnchor({ workId, mediaId });
    }
  }, [anchor.workId, workId, mediaId, loadedIds]);
  const page = workId === null ? [] : (pageQuery.data ?? []);
  const hasMore = page.length === TRACK_PAGE;
  const ids = idQuery.data ?? page.map((row) => row.id);
  return {
    page,
    hasMore,
    later: cursor !== null,
    more: () => hasMore && setCursor(page[page.length - 1].id),
    first: () => setCursor(null),
    ids,
    idsLoaded: idQuery.data !== undefined,
  };
}
