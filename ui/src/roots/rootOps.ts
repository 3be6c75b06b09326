// The two operations over library roots that several views share:
// rescanning roots one after another, skipping disconnected ones, and
// removing the roots that the last rescan found disconnected.
import type { QueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import { errorText, type MessageValue } from '../i18n';
import { errorCodes } from '../i18n/errors';
import { coreApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';
import type { LibraryRoot } from './records';

// The error text by which the backend reports an unreachable root.
const OFFLINE_CODE = 'FOLDER_OFFLINE';

// A rescan the user started: queued at `at` (ms), until the scan it
// queued is seen to end. `seenBusy` records that the scan was seen running.
export interface RescanProgress {
  phase: 'started' | 'done';
  at: number;
  seenBusy: boolean;
}

export interface RootOpsState {
  running: boolean;
  rescan: RescanProgress | null;
  offline: number[];
  error: MessageValue;
  // Setting null also forgets the disconnected roots.
  setError(error: MessageValue): void;
}

export const useRootOpsState = create<RootOpsState>()((set) => ({
  running: false,
  rescan: null,
  offline: [],
  error: null,
  setError: (error) => set(error === null || error === undefined ? { error: null, offline: [] } : { error }),
}));

export const rootOpsState = useRootOpsState;

function refresh(client: QueryClient, families: readonly (readonly string[])[]): Promise<unknown> {
  return Promise.all(families.map((queryKey) => client.invalidateQueries({ queryKey })));
}

// Rescans `roots` in order. Nothing happens for an empty list or while a
// rescan runs. A disconnected root is recorded and skipped; any other
// failure ends the loop with its text as the error.
export async function rescanRoots(client: QueryClient, roots: readonly LibraryRoot[]): Promise<void> {
  if (roots.length === 0 || rootOpsState.getState().running) return;
  rootOpsState.setState({ running: true, error: null, offline: [], rescan: null });
  const offline: number[] = [];
  try {
    for (const root of roots) {
      try {
        await coreApi.rescanRoot(root.id);
      } catch (failure) {
        const text = errorText(failure);
        if (!errorCodes(text).includes(OFFLINE_CODE)) {
          rootOpsState.setState({ offline, error: text });
          return;
        }
        offline.push(root.id);
      }
    }
    rootOpsState.setState({
      offline,
      error: offline.length > 0 ? { key: 'shell.rescanSkipped', params: { count: offline.length } } : null,
      rescan: offline.length < roots.length ? { phase: 'started', at: Date.now(), seenBusy: false } : null,
    });
    await refresh(client, [queryFamilies.scan, queryFamilies.roots]);
  } finally {
    rootOpsState.setState({ running: false });
  }
}

// Removes every recorded disconnected root in order. On a failure the
// roots not yet removed stay recorded with the failure as the error.
export async function removeOfflineRoots(client: QueryClient): Promise<void> {
  const { offline } = rootOpsState.getState();
  if (offline.length === 0) return;
  let left = [...offline];
  try {
    for (const id of offline) {
      await coreApi.removeRoot(id);
      left = left.filter((other) => other !== id);
      rootOpsState.setState({ offline: left });
    }
    rootOpsState.setState({ offline: [], error: null });
  } catch (failure) {
    rootOpsState.setState({ offline: left, error: errorText(failure) });
  } finally {
    await refresh(client, [
      queryFamilies.roots,
      queryFamilies.works,
      queryFamilies.media,
      queryFamilies.scan,
      queryFamilies.smartTags,
    ]);
  }
}

// An idle scan this long after the rescan was queued counts as its end even
// when it was never seen running (a rescan that found nothing to do).
export const RESCAN_IDLE_END_MS = 5_000;

// The rescan's next state for a scan snapshot read at `readAt` (ms): busy
// is noted, and an idle snapshot after a busy one, or long enough after the
// start, ends it. A snapshot older than the start tells nothing.
export function followRescan(
  rescan: RescanProgress | null,
  snapshot: { status: string; pending: number } | null | undefined,
  readAt: number,
): RescanProgress | null {
  if (!rescan || rescan.phase !== 'started' || !snapshot || readAt < rescan.at) return rescan;
  const busy = snapshot.status === 'running' || snapshot.status === 'resuming' || snapshot.pending > 0;
  if (busy) return rescan.seenBusy ? rescan : { ...rescan, seenBusy: true };
  if (rescan.seenBusy || readAt - rescan.at >= RESCAN_IDLE_END_MS) return { ...rescan, phase: 'done' };
  return rescan;
}
