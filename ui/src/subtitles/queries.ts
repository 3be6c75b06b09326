// The polled subtitle queries: the summary of a scope, the queue (with
// unconfirmed changes applied) and the processing pace.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import {
  COLLAPSED_ROWS,
  optimisticQueue,
  queueCount,
  type SubtitleQueue,
  type SubtitleSummary,
} from './queue';
import { useQueueChanges } from './queueChanges';

export interface SummaryScope {
  media_id?: number | null;
  work_id?: number | null;
  root_id?: number | null;
}

export const SUMMARY_MEDIA_POLL_MS = 1_500;
export const SUMMARY_BUSY_POLL_MS = 3_000;
export const SUMMARY_IDLE_POLL_MS = 15_000;
export const QUEUE_FAST_POLL_MS = 2_000;
export const QUEUE_BUSY_POLL_MS = 3_000;
export const QUEUE_IDLE_POLL_MS = 15_000;
export const PACE_POLL_MS = 5_000;

export function summaryPoll(scope: SummaryScope, summary: SubtitleSummary | undefined): number {
  const busy = !!summary && (summary.running > 0 || summary.wanted > summary.ready);
  if (!busy) return SUMMARY_IDLE_POLL_MS;
  return scope.media_id !== null && scope.media_id !== undefined ? SUMMARY_MEDIA_POLL_MS : SUMMARY_BUSY_POLL_MS;
}

export function useSubtitleSummary(scope: SummaryScope, enabled = true) {
  const mediaId = scope.media_id ?? null;
  const workId = scope.work_id ?? null;
  const rootId = scope.root_id ?? null;
  return useQuery({
    queryKey: queryKeys.subtitleSummary(mediaId, workId, rootId),
    queryFn: () => coreApi.subtitleSummary(scope),
    enabled,
    refetchInterval: (query) => summaryPoll(scope, query.state.data),
  });
}

export function queuePoll(queue: SubtitleQueue | undefined, fast: boolean): number {
  if (fast) return QUEUE_FAST_POLL_MS;
  return queueCount(queue) > 0 ? QUEUE_BUSY_POLL_MS : QUEUE_IDLE_POLL_MS;
}

// The queue as loaded, with every change not yet confirmed applied.
export function useSubtitleQueue(limit = COLLAPSED_ROWS, fast = false, enabled = true) {
  const query = useQuery({
    queryKey: queryKeys.subtitleQueue(limit),
    queryFn: () => coreApi.subtitleQueue(limit),
    enabled,
    refetchInterval: (q) => queuePoll(q.state.data, fast),
    placeholderData: keepPreviousData,
  });
  const removed = useQueueChanges((state) => state.removed);
  const order = useQueueChanges((state) => state.order);
  const restored = useQueueChanges((state) => state.restored);
  const data = useMemo(
    () => (query.data ? optimisticQueue(query.data, { removed, order, restored }) : undefined),
    [query.data, removed, order, restored],
  );
  return { ...query, data };
}

// Nothing runs and the queue waits for the speech-recognition pack: the
// works that want subtitles wait for it, none is being made.
export function waitsForSpeechPack(queue: SubtitleQueue | undefined): boolean {
  return !!queue && !queue.paused && queue.waiting_for === 'speech_pack' && (queue.now ?? []).length === 0;
}

// The same over the queue the header's subtitle menu reads and polls, for
// views that show only this: it never asks itself (a grid of cards starts
// no reads or timers), and a card re-renders only when the answer changes.
export function useWaitsForSpeechPack(): boolean {
  const query = useQuery({
    queryKey: queryKeys.subtitleQueue(COLLAPSED_ROWS),
    queryFn: () => coreApi.subtitleQueue(COLLAPSED_ROWS),
    enabled: false,
    select: waitsForSpeechPack,
  });
  return query.data ?? false;
}

export function useSubtitlePace() {
  return useQuery({
    queryKey: queryKeys.subtitlePace(),
    queryFn: () => coreApi.subtitlePace(),
    refetchInterval: PACE_POLL_MS,
  });
}
