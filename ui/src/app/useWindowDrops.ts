// Folders and files dropped onto the window. The backend imports the paths
// itself; the shell shows the dragging state, reports drops it could not
// read, refreshes the lists and, while the user is adding a folder, waits
// for the new root to select it. Subtitle-only drops belong to the
// own-subtitle handler.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import type { MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { onWindowDragDrop, Subscriptions, type WindowDragDrop } from '../ipc/events';
import { queryKeys } from '../queryKeys';
import type { LibraryRoot } from '../roots';
import { viewStore } from '../stores';
import { DropClickGuard, isSubtitleOnlyDrop, waitForNewRoot } from './drops';
import { DROP_FAMILIES, refreshFamilies } from './refresh';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface WindowDrops {
  dragging: boolean;
  setDragging(on: boolean): void;
}

export function useWindowDrops(setError: (error: MessageValue) => void): WindowDrops {
  const client = useQueryClient();
  const [dragging, setDragging] = useState(false);
  const report = useRef(setError);
  report.current = setError;

  useEffect(() => {
    let unmounted = false;
    const guard = new DropClickGuard();
    const removeGuard = guard.install(window);

    const waitForRoot = async () => {
      const cached = client.getQueryData<LibraryRoot[]>(queryKeys.roots()) ?? [];
      const highest = cached.reduce((max, root) => Math.max(max, root.id), 0);
      const found = await waitForNewRoot(highest, {
        stopped: () => unmounted || !viewStore.getState().adding,
        listRoots: () => coreApi.listRoots(),
        scanSnapshot: () => coreApi.scanSnapshot(),
        sleep,
      });
      if (!found) return;
      client.setQueryData(queryKeys.roots(), found.roots);
      viewStore.getState().selectCollection({ rootId: found.root.id });
    };

    const onEvent = (event: WindowDragDrop) => {
      if (unmounted || !event || typeof event !== 'object') return;
      if (event.type === 'enter' || event.type === 'over') {
        setDragging(true);
        return;
      }
      setDragging(false);
      if (event.type !== 'drop') return;
      const paths = Array.isArray(event.paths) ? event.paths.filter((p) => typeof p === 'string') : [];
      if (paths.length === 0) {
        report.current({ key: 'shell.dropNoPaths' });
        return;
      }
      if (isSubtitleOnlyDrop(paths)) return;
      guard.arm();
      report.current(null);
      void refreshFamilies(client, DROP_FAMILIES);
      if (viewStore.getState().adding) void waitForRoot();
    };

    const subscriptions = new Subscriptions();
    subscriptions.add(onWindowDragDrop(onEvent));
    return () => {
      unmounted = true;
      removeGuard();
      subscriptions.dispose();
    };
  }, [client]);

  return { dragging, setDragging };
}
