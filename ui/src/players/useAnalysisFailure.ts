// Whether the speech analysis of an item failed, read every 15 s, and the
// retry that asks for it again and refreshes what depends on it.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { coreApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';

export const FAILURES_POLL_MS = 15_000;

export function failedIn(answer: unknown, mediaId: number): boolean {
  const files = (answer as { files?: unknown } | null)?.files;
  return Array.isArray(files) && files.some((file) => (file as { media_id?: unknown } | null)?.media_id === mediaId);
}

export function useAnalysisFailure(mediaId: number) {
  const client = useQueryClient();
  const failures = useQuery({
    queryKey: queryKeys.analysisFailures(),
    queryFn: () => coreApi.analysisFailures(),
    refetchInterval: FAILURES_POLL_MS,
    retry: false,
  });
  const retry = async () => {
    try {
      await coreApi.retryFailedAnalysis(mediaId);
    } finally {
      for (const queryKey of [
        queryFamilies.analysisFailures,
        queryFamilies.transcriptProgress,
        queryFamilies.subtitleSummary,
        queryFamilies.transcript,
      ]) {
        void client.invalidateQueries({ queryKey });
      }
    }
  };
  return { failed: failedIn(failures.data, mediaId), retry };
}
