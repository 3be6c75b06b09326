// Keeps the library lists in step with the backend's scans: applies
// `library-progress` payloads in sequence order, refreshes the lists at a
// throttled pace while a scan runs and after it ends, follows the
// library's generation without moving the grid under a scrolled-down user,
// and reports settling after a busy scan.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { onLibraryProgress, Subscriptions, type LibraryProgress } from '../ipc/events';
import { queryFamilies, queryKeys } from '../queryKeys';
import { scanBusy } from './listFilter';
import {
  COMPLETED_FAMILIES,
  GENERATION_FAMILIES,
  refreshFamilies,
  RUNNING_FAMILIES,
} from './refresh';

export const RUNNING_REFRESH_MS = 3000;
export const COMPLETED_REFRESH_MS = 1000;
export const GENERATION_WAIT_MS = 250;
export const SETTLE_REFRESH_MS = 1000;
// Scrolled further than this, the grid is not refreshed under the user.
export const SCROLLED_DOWN_PX = 100;

export function galleryElement(): HTMLElement | null {
  return document.querySelector<HTMLElement>('[data-gallery]');
}

function scrolledDown(): boolean {
  return (galleryElement()?.scrollTop ?? 0) > SCROLLED_DOWN_PX;
}

// Subscribes to `library-progress` for as long as the caller is mounted.
export function useLibraryProgress(): void {
  const client = useQueryClient();
  useEffect(() => {
    const subscriptions = new Subscriptions();
    let lastSequence = -Infinity;
    let intakeSeen = false;
    let runningTimer: ReturnType<typeof setTimeout> | undefined;
    let completedTimer: ReturnType<typeof setTimeout> | undefined;
    subscriptions.add(
      onLibraryProgress((payload) => {
        if (!payload || typeof payload.sequence !== 'number' || !(payload.sequence > lastSequence)) return;
        lastSequence = payload.sequence;
        client.setQueryData(queryKeys.scan(), payload);
        if (payload.intake) intakeSeen = true;
        else if (intakeSeen) {
          intakeSeen = false;
          void refreshFamilies(client, [queryFamilies.roots]);
        }
        if (payload.status === 'running' && runningTimer === undefined) {
          runningTimer = setTimeout(() => {
            runningTimer = undefined;
            void refreshFamilies(client, RUNNING_FAMILIES);
          }, RUNNING_REFRESH_MS);
        }
        if (payload.status === 'completed') {
          clearTimeout(runningTimer);
          runningTimer = undefined;
          clearTimeout(completedTimer);
          completedTimer = setTimeout(() => void refreshFamilies(client, COMPLETED_FAMILIES), COMPLETED_REFRESH_MS);
        }
      }),
    );
    return () => {
      subscriptions.dispose();
      clearTimeout(runningTimer);
      clearTimeout(completedTimer);
    };
  }, [client]);
}

// The new-items button's state for the snapshot's generation; `onChange`
// runs for every generation after the first (the shell clears dragging).
export function useGenerationFollow(generation: number | undefined, onChange: () => void) {
  const client = useQueryClient();
  const [newItems, setNewItems] = useState(false);
  const last = useRef<number | undefined>(undefined);
  const waiting = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    if (generation === undefined) return;
    if (last.current === undefined) {
      last.current = generation;
      return;
    }
    if (generation === last.current) return;
    last.current = generation;
    changed.current();
    if (scrolledDown()) {
      setNewItems(true);
      return;
    }
    if (waiting.current !== undefined) return;
    waiting.current = setTimeout(() => {
      waiting.current = undefined;
      if (scrolledDown()) setNewItems(true);
      else void refreshFamilies(client, GENERATION_FAMILIES);
    }, GENERATION_WAIT_MS);
  }, [generation, client]);

  useEffect(() => () => clearTimeout(waiting.current), []);

  const showNewItems = () => {
    galleryElement()?.scrollTo({ top: 0 });
    setNewItems(false);
    void refreshFamilies(client, [queryFamilies.media, queryFamilies.works]);
  };
  return { newItems, showNewItems };
}

// True from the moment a busy scan turns idle until the works lists were
// refreshed 1000 ms later.
export function useSettling(snapshot: LibraryProgress | null | undefined): boolean {
  const client = useQueryClient();
  const busy = scanBusy(snapshot);
  const wasBusy = useRef(busy);
  const [settling, setSettling] = useState(false);

  useEffect(() => {
    const before = wasBusy.current;
    wasBusy.current = busy;
    if (!before || busy) return;
    let gone = false;
    setSettling(true);
    const timer = setTimeout(() => {
      void refreshFamilies(client, [queryFamilies.works]).then(() => {
        if (!gone) setSettling(false);
      });
    }, SETTLE_REFRESH_MS);
    return () => {
      // A scan that starts again before the refresh ends this settling;
      // the next idle turn starts a new one.
      gone = true;
      clearTimeout(timer);
      setSettling(false);
    };
  }, [busy, client]);

  return settling;
}
