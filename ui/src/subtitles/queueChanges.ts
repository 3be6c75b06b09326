// Queue changes made in the menu: shown at once (the optimistic view over
// every loaded queue) and sent to the backend one after another in the
// order made. When the last pending change has finished, the queue and its
// neighbours are reloaded and, unless a new change started meanwhile, the
// optimistic view is dropped: the reloaded queue then shows the truth.
import type { QueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import { errorText, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';
import { EXPANDED_ROWS, NO_CHANGES, workIdOfKey, type QueueChanges, type QueueRow, type WaitingWork } from './queue';

export interface QueueChangeState extends QueueChanges {
  pending: number;
  error: MessageValue;
}

export const useQueueChanges = create<QueueChangeState>()(() => ({ ...NO_CHANGES, pending: 0, error: null }));
export const queueChanges = useQueueChanges;

// Every family a queue action can change.
export const QUEUE_FAMILIES = [
  queryFamilies.subtitleQueue,
  queryFamilies.subtitleSummary,
  queryFamilies.subtitlePace,
  queryFamilies.works,
  queryFamilies.trackSubs,
  queryFamilies.transcriptProgress,
] as const;

export function refreshQueueFamilies(client: QueryClient): Promise<unknown> {
  return Promise.all(QUEUE_FAMILIES.map((queryKey) => client.invalidateQueries({ queryKey })));
}

let chain: Promise<void> = Promise.resolve();
let started = 0;

// Queues one change for sending; `show` applies it to the optimistic view
// at once.
export function sendQueueChange(
  client: QueryClient,
  show: (state: QueueChangeState) => Partial<QueueChangeState>,
  send: () => Promise<unknown>,
): Promise<void> {
  started += 1;
  queueChanges.setState((state) => ({ ...show(state), pending: state.pending + 1 }));
  chain = chain.then(async () => {
    try {
      await send();
    } catch (failure) {
      queueChanges.setState({ error: errorText(failure) });
    }
    const left = queueChanges.getState().pending - 1;
    queueChanges.setState({ pending: left });
    if (left > 0) return;
    const before = started;
    await refreshQueueFamilies(client);
    if (started === before && queueChanges.getState().pending === 0) queueChanges.setState({ ...NO_CHANGES });
  });
  return chain;
}

export const clearQueueError = () => queueChanges.setState({ error: null });

const workIds = (order: readonly string[]) =>
  order
    .map(workIdOfKey)
    .filter((id): id is number => id !== null)
    .slice(0, EXPANDED_ROWS);

// A new order of the movable rows: `shown` is every waiting row's key in
// the new order (fixed rows in their slots), `movable` the moved keys.
export function reorderQueue(client: QueryClient, shown: readonly string[], movable: readonly string[]): Promise<void> {
  const ids = workIds(movable);
  return sendQueueChange(client, () => ({ order: [...shown] }), () => coreApi.reorderSubtitleQueue(ids));
}

// "Move to front"; a work that cannot move among the others (not asked
// for one by one) is sent without a shown order.
export function moveToFront(client: QueryClient, shown: readonly string[] | null, workId: number): Promise<void> {
  return sendQueueChange(client, () => (shown ? { order: [...shown] } : {}), () =>
    coreApi.prepareSubtitles({ work_ids: [workId], front: true }),
  );
}

export type RestoredRow = { row: WaitingWork; index: number };

// What an undo needs to put a removed row back where it was.
export interface RemovedRow {
  key: string;
  title: string;
  work_id: number | null;
  media_id: number;
  waiting: RestoredRow | null;
  orderIndex: number;
}

export function removeRow(client: QueryClient, row: QueueRow): Promise<void> {
  return sendQueueChange(
    client,
    (state) => ({ removed: state.removed.includes(row.key) ? state.removed : [...state.removed, row.key] }),
    () => coreApi.cancelPrepare(row.work_id !== null ? { work_ids: [row.work_id] } : { media_id: row.media_id }),
  );
}

export function removedRow(row: QueueRow, index: number, order: readonly string[] | null): RemovedRow {
  return {
    key: row.key,
    title: row.title,
    work_id: row.work_id,
    media_id: row.media_id,
    waiting: row.waiting ? { row: row.waiting, index } : null,
    orderIndex: order ? order.indexOf(row.key) : -1,
  };
}

export function undoRemove(client: QueryClient, removed: RemovedRow): Promise<void> {
  return sendQueueChange(
    client,
    (state) => {
      let order = state.order;
      if (order && removed.waiting && !order.includes(removed.key)) {
        const copy = [...order];
        copy.splice(removed.orderIndex >= 0 ? removed.orderIndex : copy.length, 0, removed.key);
        order = copy;
      }
      return {
        removed: state.removed.filter((key) => key !== removed.key),
        restored: removed.waiting ? [...state.restored, removed.waiting] : state.restored,
        order,
      };
    },
    () =>
      coreApi.restoreSubtitleRequest(
        removed.work_id !== null ? { work_id: removed.work_id } : { media_id: removed.media_id },
      ),
  );
}
