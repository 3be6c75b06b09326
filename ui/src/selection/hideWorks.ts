// Removing works from the library: hide them, note the outcome with an Undo
// that opens the hidden-works settings, keep only the failures picked when
// the works were the picks, refresh the lists in turn, and return to all
// works when the selected root went away with them.
import type { QueryClient } from '@tanstack/react-query';
import { coreApi } from '../ipc/api';
import type { HideWorksResult } from '../ipc/commands.generated';
import { rootsQuery } from '../roots';
import { pickStore, viewStore, type PickFailure } from '../stores';
import { refreshBulkListsInTurn } from './refreshLists';

function failuresOf(answer: HideWorksResult | null): PickFailure[] {
  const failed = answer?.failed;
  if (!Array.isArray(failed)) return [];
  return failed
    .filter((row) => typeof row?.work_id === 'number')
    .map((row) => ({ work_id: row.work_id, title: typeof row.title === 'string' ? row.title : '' }));
}

const doneOf = (answer: HideWorksResult | null): number => {
  const done = answer?.done;
  return typeof done === 'number' && Number.isFinite(done) ? done : 0;
};

export async function hideWorks(client: QueryClient, workIds: readonly number[]): Promise<void> {
  const picked = new Set(pickStore.getState().ids);
  const werePicks = workIds.length === picked.size && workIds.every((id) => picked.has(id));
  try {
    const answer = await coreApi.hideWorks([...workIds]);
    const failed = failuresOf(answer);
    pickStore.getState().finish(
      {
        text: { key: 'select.doneHide', params: { count: doneOf(answer) } },
        failed,
        action: { label: { key: 'select.undoHide' }, run: () => viewStore.getState().openSettings('library') },
      },
      werePicks ? failed.map((work) => work.work_id) : null,
    );
  } catch {
    pickStore
      .getState()
      .setNote({ text: { key: 'select.failed', params: { count: workIds.length } }, failed: [], error: true });
  }
  await refreshBulkListsInTurn(client);
  const rootId = viewStore.getState().rootId;
  if (rootId === null) return;
  try {
    const roots = await client.fetchQuery({ ...rootsQuery(), staleTime: 0 });
    if (!roots.some((root) => root.id === rootId) && viewStore.getState().rootId === rootId)
      viewStore.getState().selectCollection();
  } catch {
    // the roots are read again with the next refresh
  }
}
