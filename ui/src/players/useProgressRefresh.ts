// Refreshes an item's transcript while its lines are being translated: a
// `translation-progress` event for the item schedules one refresh, and
// events that arrive while it is scheduled are absorbed by it.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { onTranslationProgress, Subscriptions, type TranslationProgress } from '../ipc/events';
import { queryKeys } from '../queryKeys';

export const PROGRESS_REFRESH_MS = 2_000;

// How long to wait before the refresh: with `spaced`, refreshes keep at
// least 2 s apart (the first one runs at once); without it, the refresh
// always runs 2 s after the event that scheduled it.
export function refreshDelay(spaced: boolean, now: number, lastRefresh: number | null): number {
  if (!spaced) return PROGRESS_REFRESH_MS;
  if (lastRefresh === null) return 0;
  return Math.max(0, PROGRESS_REFRESH_MS - (now - lastRefresh));
}

export function useProgressRefresh(mediaId: number, spaced: boolean): void {
  const client = useQueryClient();
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastRefresh: number | null = null;
    const subscriptions = new Subscriptions();
    subscriptions.add(
      onTranslationProgress((payload: TranslationProgress) => {
        if (payload?.media_id !== mediaId || timer !== undefined) return;
        timer = setTimeout(
          () => {
            timer = undefined;
            lastRefresh = Date.now();
            void client.invalidateQueries({ queryKey: queryKeys.transcript(mediaId) });
          },
          refreshDelay(spaced, Date.now(), lastRefresh),
        );
      }),
    );
    return () => {
      subscriptions.dispose();
      clearTimeout(timer);
    };
  }, [client, mediaId, spaced]);
}
