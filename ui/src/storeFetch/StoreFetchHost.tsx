// Mounted once by the shell: follows the store service's progress event,
// ends a finished batch, refreshes what new answers change, lets a summary
// fade after a while, forgets everything for an empty library, and holds
// the store dialogs.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { onDlsiteProgress, Subscriptions } from '../ipc/events';
import { shellBridge } from '../ipc/shell';
import { queryKeys } from '../queryKeys';
import { storedDlsiteBatch, storedDlsiteLast } from '../storage/keys';
import { completeStoreBatch } from './operations';
import { storeStatus, useStoreStatus } from './queries';
import { readStoreStatus } from './records';
import { storeFetchState, useStoreFetchState } from './state';
import { StoreFetchDialog } from './StoreFetchDialog';
import { StoreStopDialog } from './StoreStopDialog';

export const SUMMARY_SHOWN_MS = 12_000;

// The organizer's queries that the store's answers change.
const ANSWER_QUERIES = [
  queryKeys.dlsiteWorks(),
  queryKeys.workPeopleAll(),
  queryKeys.missingCounts(),
  queryKeys.organizeStats(),
] as const;

export function StoreFetchHost({ libraryEmpty }: { libraryEmpty: boolean }) {
  const client = useQueryClient();
  const status = useStoreStatus().data;
  const summary = useStoreFetchState((state) => state.summary);
  const answered = useRef(0);

  useEffect(() => {
    if (!shellBridge()) return undefined;
    const subscriptions = new Subscriptions();
    subscriptions.add(onDlsiteProgress((payload) => storeStatus(client, readStoreStatus(payload))));
    return () => subscriptions.dispose();
  }, [client]);

  useEffect(() => {
    if (!status) return;
    completeStoreBatch(client, status);
    const count = status.fetched + status.notFound + status.failed;
    if (count !== answered.current && count !== 0)
      for (const queryKey of ANSWER_QUERIES) void client.invalidateQueries({ queryKey });
    answered.current = count;
  }, [client, status]);

  useEffect(() => {
    if (!summary) return undefined;
    const timer = setTimeout(() => {
      if (storeFetchState.getState().summary === summary) storeFetchState.setState({ summary: null });
    }, SUMMARY_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [summary]);

  useEffect(() => {
    if (!libraryEmpty || !status || status.state !== 'idle' || status.done !== status.total) return;
    storeFetchState.setState({ batch: null, summary: null, lastResult: null, error: null, stopAsk: false });
    storedDlsiteBatch.write(null);
    storedDlsiteLast.write(null);
  }, [libraryEmpty, status]);

  return (
    <>
      <StoreFetchDialog />
      <StoreStopDialog />
    </>
  );
}
