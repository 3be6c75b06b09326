// Shelf changes: each goes through the shelf commands, refreshes every
// query of the "works" family (the work lists and all shelf queries) and
// reports a failure through the shared shelf error.
import { notifyManager, type QueryClient } from '@tanstack/react-query';
import { errorText, type Locale, translate } from '../i18n';
import { organizerApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { viewStore } from '../stores';
import { endRenaming, shelfEditState, startRenaming } from './editState';
import { readShelfPaths, type ShelfPath } from './records';

export function refreshWorks(client: QueryClient): Promise<void> {
  return client.invalidateQueries({ queryKey: queryFamilies.works });
}

export function failShelf(error: unknown): void {
  shelfEditState.getState().fail(errorText(error));
}

// Shows a shelf: the whole library, the work view, that shelf open.
export function openShelfView(id: number): void {
  const view = viewStore.getState();
  view.selectCollection();
  view.setViewMode('work');
  view.openShelf(id);
}

// Every shelf with its path, always read afresh; a failed read is no shelf,
// at once (the menus that list the shelves wait for it).
export async function readAllShelves(client: QueryClient): Promise<ShelfPath[]> {
  try {
    return await client.fetchQuery({
      queryKey: queryKeys.shelfAll(),
      queryFn: async () => readShelfPaths(await organizerApi.shelfAll()),
      staleTime: 0,
      retry: false,
    });
  } catch {
    return [];
  }
}

// Resolves once the query cache has handed every pending answer to its
// views (it tells them in batches on a later task).
function viewsNotified(): Promise<void> {
  return new Promise((resolve) => notifyManager.schedule(resolve));
}

// Creates a shelf named "New shelf" (the backend makes the name unique),
// puts the works on it and starts renaming it. Renaming starts after the
// lists have been read again and drawn, so all of the new shelf's inputs
// appear together and the focus rule can choose among them.
export async function createShelf(
  client: QueryClient,
  locale: Locale,
  parent: number | null,
  works: readonly number[] = [],
): Promise<number | null> {
  let id: number | null = null;
  try {
    const created = await organizerApi.shelfCreate(parent, translate(locale, 'shelf.newName'));
    if (typeof created !== 'number') throw new Error(String(created));
    id = created;
    if (works.length > 0) await organizerApi.shelfPut([...works], id);
  } catch (error) {
    failShelf(error);
  }
  await refreshWorks(client);
  if (id !== null) {
    await viewsNotified();
    startRenaming(id);
  }
  return id;
}

// Puts works on a shelf, or takes them off their shelf with null.
export async function putWorks(client: QueryClient, works: readonly number[], shelf: number | null): Promise<void> {
  try {
    await organizerApi.shelfPut([...works], shelf);
  } catch (error) {
    failShelf(error);
    return;
  }
  await refreshWorks(client);
}

export async function moveShelf(client: QueryClient, id: number, parent: number | null): Promise<void> {
  try {
    await organizerApi.shelfMove(id, parent);
  } catch (error) {
    failShelf(error);
    return;
  }
  await refreshWorks(client);
}

// Ends renaming `id` and sends the new name when, without outer blanks, it
// is not empty and differs from the current one. A second commit of the
// same renaming (Enter, then the input losing the focus) sends nothing.
export async function commitRename(client: QueryClient, id: number, draft: string, current: string): Promise<void> {
  if (!endRenaming(id)) return;
  const name = draft.trim();
  if (name === '' || name === current) return;
  try {
    await organizerApi.shelfRename(id, name);
  } catch (error) {
    failShelf(error);
  }
  await refreshWorks(client);
}

// Deletes a shelf; when it is the open one, the view returns to the top.
export async function deleteShelf(client: QueryClient, id: number): Promise<void> {
  try {
    await organizerApi.shelfDelete(id);
    if (viewStore.getState().shelfId === id) viewStore.getState().openShelf(null);
  } catch (error) {
    failShelf(error);
  }
  await refreshWorks(client);
}
