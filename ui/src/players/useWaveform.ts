// The waveform of an audio item: read once and kept an hour after last use;
// a busy preview worker is waited out, other failures show at once. Also the
// walk that warms the cache for the rest of a work's tracks.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { errorCodes } from '../i18n/errors';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';

export interface Waveform {
  peaks: number[];
  duration_ms: number | null;
}

export const WAVEFORM_KEEP_MS = 60 * 60_000;
export const WAVEFORM_BUSY_RETRIES = 8;
export const WAVEFORM_RETRY_MS = 700;

function asWaveform(value: unknown): Waveform | null {
  if (!value || typeof value !== 'object') return null;
  const { peaks, duration_ms } = value as { peaks?: unknown; duration_ms?: unknown };
  if (!Array.isArray(peaks)) return null;
  return {
    peaks: peaks.map((p) => (typeof p === 'number' ? p : 0)),
    duration_ms: typeof duration_ms === 'number' ? duration_ms : null,
  };
}

// Retries only a busy worker, up to eight times.
export function retryWaveform(failures: number, error: unknown): boolean {
  return failures < WAVEFORM_BUSY_RETRIES && errorCodes(error).includes('PREVIEW_BUSY');
}

export function useWaveform(mediaId: number, revision: unknown) {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: queryKeys.waveform(mediaId),
    queryFn: async () => asWaveform(await coreApi.waveform(mediaId)),
    staleTime: Infinity,
    gcTime: WAVEFORM_KEEP_MS,
    retry: retryWaveform,
    retryDelay: WAVEFORM_RETRY_MS,
  });
  // A changed file has a new waveform: refresh when the revision moves.
  const seen = useRef({ mediaId, revision });
  useEffect(() => {
    const last = seen.current;
    seen.current = { mediaId, revision };
    if (last.mediaId === mediaId && last.revision !== revision) {
      void client.invalidateQueries({ queryKey: queryKeys.waveform(mediaId) });
    }
  }, [client, mediaId, revision]);
  return query;
}

// Asks the backend to prepare the waveforms of a work, the current item
// first, and moves each one it has ready into the cache. Stops as soon as
// `stillCurrent` turns false; failures are left for the player to meet.
export async function prefetchWaveforms(
  client: QueryClient,
  current: number,
  ids: readonly number[],
  stillCurrent: () => boolean,
): Promise<void> {
  const order = [current, ...ids.filter((id) => id !== current)];
  for (const id of order) {
    if (!stillCurrent()) return;
    try {
      const ready = await coreApi.prefetchWaveform(id);
      if (ready !== true || !stillCurrent() || client.getQueryData(queryKeys.waveform(id))) continue;
      const waveform = asWaveform(await coreApi.cachedWaveform(id));
      if (waveform && stillCurrent()) client.setQueryData(queryKeys.waveform(id), waveform);
    } catch {
      // a missing waveform is drawn flat and asked for again when played
    }
  }
}
