// The shared translation-status query: fresh for 2 s, polled every second
// while a pack is busy, else at the caller's interval; it keeps polling in
// the background and never retries (the next poll is the retry).
import { useQuery } from '@tanstack/react-query';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { combinedPack, isBusyState, type TranslationStatus } from './packs';

export const STATUS_FRESH_MS = 2_000;
export const STATUS_BUSY_POLL_MS = 1_000;

export type StatusPoll = number | ((status: TranslationStatus | undefined) => number | null | undefined);

export function statusPollInterval(status: TranslationStatus | undefined, poll: StatusPoll | undefined): number | false {
  if (status && isBusyState(combinedPack(status).state)) return STATUS_BUSY_POLL_MS;
  const interval = typeof poll === 'function' ? poll(status) : poll;
  return typeof interval === 'number' && interval > 0 ? interval : false;
}

export const fetchTranslationStatus = () => coreApi.translationStatus();

export function useTranslationStatus(enabled = true, poll?: StatusPoll) {
  return useQuery({
    queryKey: queryKeys.translationStatus(),
    queryFn: fetchTranslationStatus,
    staleTime: STATUS_FRESH_MS,
    retry: false,
    enabled,
    refetchInterval: (query) => (enabled ? statusPollInterval(query.state.data, poll) : false),
    refetchIntervalInBackground: true,
  });
}
