// The page-wide listener of pack and translation progress events, mounted
// once by the application shell. Pack events patch the cached status at
// once; progress events refresh the works at most once a second and the
// status at most once every three seconds.
import type { QueryClient } from '@tanstack/react-query';
import {
  onAsrPack,
  onTranslationPack,
  onTranslationProgress,
  Subscriptions,
  type PackStatus,
  type TranslationProgress,
} from '../ipc/events';
import { queryFamilies, queryKeys } from '../queryKeys';
import { pickStore } from '../stores';
import { formatBytes } from '../text';
import { packDoneStore } from './packDoneStore';
import { combinedPack, type TranslationStatus } from './packs';

export const WORKS_REFRESH_MS = 1_000;
export const STATUS_REFRESH_MS = 3_000;

// Starts listening; the answer stops it again.
export function installPacksListener(client: QueryClient): () => void {
  const subscriptions = new Subscriptions();
  let downloadSeen = false;
  let worksTimer: ReturnType<typeof setTimeout> | null = null;
  let statusTimer: ReturnType<typeof setTimeout> | null = null;

  const cached = () => client.getQueryData<TranslationStatus>(queryKeys.translationStatus());

  // A download seen in this session that now leaves every counted pack
  // installed is news; a pack installed before the page started is not.
  const completionCheck = (payload: PackStatus) => {
    if (payload.state === 'downloading') downloadSeen = true;
    else if (payload.state === 'missing' || payload.state === 'failed') downloadSeen = false;
    const status = cached();
    if (!downloadSeen || !status) return;
    const pack = combinedPack(status);
    if (pack.state !== 'installed') return;
    downloadSeen = false;
    packDoneStore.getState().setDone(true);
    pickStore
      .getState()
      .setNote({ text: { key: 'status.packDone', params: { size: formatBytes(pack.total_bytes) } }, failed: [] });
  };

  subscriptions.add(
    onTranslationPack((payload) => {
      const status = cached();
      if (status) client.setQueryData<TranslationStatus>(queryKeys.translationStatus(), { ...status, pack: payload });
      if (payload.state === 'installed') void client.invalidateQueries({ queryKey: queryFamilies.transcript });
      completionCheck(payload);
    }),
  );
  subscriptions.add(
    onAsrPack((payload) => {
      const status = cached();
      if (status)
        client.setQueryData<TranslationStatus>(queryKeys.translationStatus(), {
          ...status,
          asr: { ...status.asr, pack: payload },
        });
      if (payload.state === 'installed') {
        void client.invalidateQueries({ queryKey: queryFamilies.translationStatus });
        void client.invalidateQueries({ queryKey: queryFamilies.transcriptProgress });
      }
      completionCheck(payload);
    }),
  );
  subscriptions.add(
    onTranslationProgress((payload: TranslationProgress) => {
      if (payload.done >= payload.total && worksTimer === null) {
        worksTimer = setTimeout(() => {
          worksTimer = null;
          void client.invalidateQueries({ queryKey: queryFamilies.works });
        }, WORKS_REFRESH_MS);
      }
      if (statusTimer === null) {
        statusTimer = setTimeout(() => {
          statusTimer = null;
          void client.invalidateQueries({ queryKey: queryFamilies.translationStatus });
        }, STATUS_REFRESH_MS);
      }
    }),
  );

  return () => {
    subscriptions.dispose();
    if (worksTimer !== null) clearTimeout(worksTimer);
    if (statusTimer !== null) clearTimeout(statusTimer);
    worksTimer = statusTimer = null;
  };
}
