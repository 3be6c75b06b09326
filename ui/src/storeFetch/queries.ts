// The store service's status and settings as cached queries, and the count
// of works that lack one kind of metadata.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { coreApi, storeApi } from '../ipc/api';
import { shellBridge } from '../ipc/shell';
import { queryKeys } from '../queryKeys';
import { count, readStoreSettings, readStoreStatus, type StoreSettings, type StoreStatus } from './records';

// The all-works list filter.
export const DEFAULT_WORK_FILTER = Object.freeze({
  query: '',
  root_id: null,
  kind: null,
  tag_id: null,
  favorite: false,
  needs_review: false,
});

const RUNNING_POLL_MS = 1_000;
const SLOW_POLL_MS = 60_000;

// No polling without a status or while idle; quick while lookups run or
// wait; slow in any other state (blocked by the source, say).
export function statusPollMs(status: StoreStatus | undefined): number | false {
  if (!status || status.state === 'idle') return false;
  return status.state === 'running' || status.state === 'waiting' ? RUNNING_POLL_MS : SLOW_POLL_MS;
}

export async function readStatus(): Promise<StoreStatus> {
  return readStoreStatus(await storeApi.status());
}

export function useStoreStatus() {
  return useQuery({
    queryKey: queryKeys.dlsiteStatus(),
    queryFn: readStatus,
    enabled: shellBridge() !== undefined,
    retry: false,
    refetchInterval: (query) => statusPollMs(query.state.data),
    refetchIntervalInBackground: true,
    structuralSharing: false,
  });
}

export function currentStatus(client: QueryClient): StoreStatus | null {
  return client.getQueryData<StoreStatus>(queryKeys.dlsiteStatus()) ?? null;
}

export function storeStatus(client: QueryClient, status: StoreStatus): void {
  client.setQueryData(queryKeys.dlsiteStatus(), status);
}

export async function readSettings(): Promise<StoreSettings> {
  return readStoreSettings(await storeApi.settings());
}

export function useStoreSettings(enabled = true) {
  return useQuery({
    queryKey: queryKeys.dlsiteSettings(),
    queryFn: readSettings,
    enabled,
    staleTime: 10_000,
    retry: 1,
  });
}

// How many works lack `missing` (the list's total with that filter).
export function useMissingCount(missing: string) {
  return useQuery({
    queryKey: queryKeys.missingCount(missing),
    queryFn: async () => {
      const answer = await coreApi.listWorks({ ...DEFAULT_WORK_FILTER, missing }, 0, 1);
      return count(answer?.total);
    },
    staleTime: 5_000,
  });
}
