// Runs one bulk action on the picked works at a time: the action gets a copy
// of the picks and answers the note to show (and, when it gives ids, the new
// picks); a failure notes how many works it was meant for. The lists are
// refreshed whatever happened.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import { pickStore, type PickNote } from '../stores';
import { refreshBulkLists } from './refreshLists';

export interface BulkOutcome {
  note: PickNote;
  ids?: readonly number[];
}

export type BulkAction = (ids: number[]) => Promise<BulkOutcome>;

export function useBulkAction() {
  const client = useQueryClient();
  const running = useRef(false);
  const [busy, setBusy] = useState(false);

  const run = useCallback(
    async (action: BulkAction) => {
      const picks = pickStore.getState();
      if (running.current || picks.ids.length === 0) return;
      running.current = true;
      setBusy(true);
      picks.setNote(null);
      const ids = [...picks.ids];
      try {
        const outcome = await action(ids);
        pickStore.getState().finish(outcome.note, outcome.ids ?? null);
      } catch {
        pickStore
          .getState()
          .setNote({ text: { key: 'select.failed', params: { count: ids.length } }, failed: [], error: true });
      } finally {
        running.current = false;
        setBusy(false);
        await refreshBulkLists(client);
      }
    },
    [client],
  );

  return { busy, run };
}
