// The queries behind the activity line, and the refresh that each
// `library-progress` event asks for, served at most once per window.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { coreApi } from '../ipc/api';
import { onLibraryProgress, safeUnlisten, type LibraryProgress } from '../ipc/events';
import { queryFamilies, queryKeys } from '../queryKeys';
import { useTranslationStatus, type TranslationStatus } from '../translation';

export const BUSY_POLL_MS = 4_000;
export const IDLE_POLL_MS = 15_000;
export const PROGRESS_REFRESH_WINDOW_MS = 1_500;

export function scanBusy(snapshot: LibraryProgress | null): boolean {
  return !!snapshot && (snapshot.status === 'running' || snapshot.pending > 0);
}

export function useTranscriptProgress(snapshot: LibraryProgress | null) {
  const busyScan = scanBusy(snapshot);
  return useQuery({
    queryKey: queryKeys.transcriptProgress(),
    queryFn: () => coreApi.transcriptProgress(),
    retry: false,
    refetchInterval: (query) => ((query.state.data?.waiting ?? 0) > 0 || busyScan ? BUSY_POLL_MS : IDLE_POLL_MS),
    refetchIntervalInBackground: true,
  });
}

export function useAnalysisFailures() {
  return useQuery({
    queryKey: queryKeys.analysisFailures(),
    queryFn: () => coreApi.analysisFailures(),
    retry: false,
    refetchInterval: IDLE_POLL_MS,
    refetchIntervalInBackground: true,
  });
}

const translationPoll = (status: TranslationStatus | undefined) =>
  status && status.queued + status.running > 0 ? BUSY_POLL_MS : IDLE_POLL_MS;

export function useActivityTranslationStatus() {
  return useTranslationStatus(true, translationPoll);
}

// The families one progress event refreshes.
export const PROGRESS_FAMILIES = [
  queryFamilies.transcriptProgress,
  queryFamilies.subtitleSummary,
  queryFamilies.analysisFailures,
  queryFamilies.translationStatus,
] as const;

// A fetch already under way is left to finish.
export function refreshProgressFamilies(client: QueryClient): void {
  for (const queryKey of PROGRESS_FAMILIES)
    void client.invalidateQueries({ queryKey }, { cancelRefetch: false }).catch(() => {});
}

// Serves requests at most once per `windowMs`: the first at once, the
// ones that arrive inside the window together at its end.
export function refreshThrottle(run: () => void, windowMs = PROGRESS_REFRESH_WINDOW_MS) {
  let last: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fire = () => {
    last = Date.now();
    run();
  };
  return {
    request() {
      if (timer !== null) return;
      const wait = last === null ? 0 : last + windowMs - Date.now();
      if (wait <= 0) {
        fire();
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        fire();
      }, wait);
    },
    dispose() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

export function useProgressRefresh(): void {
  const client = useQueryClient();
  useEffect(() => {
    let disposed = false;
    let off: (() => void) | null = null;
    const throttle = refreshThrottle(() => refreshProgressFamilies(client));
    void onLibraryProgress(() => throttle.request()).then(
      (unlisten) => {
        if (disposed) safeUnlisten(unlisten);
        else off = unlisten;
      },
      () => {},
    );
    return () => {
      disposed = true;
      throttle.dispose();
      safeUnlisten(off);
    };
  }, [client]);
}
