// What the first screen reads, asked for before the first render so the
// answers come while the page renders: the folders (the shell shows no grid
// until it has them) and the first page of the works grid the view opens
// on. The shell's own queries find them read or on their way.
import type { QueryClient } from '@tanstack/react-query';
import { type ListFilter, worksListFilter, worksPagesQuery } from '../library';
import { rootsQuery } from '../roots';
import { buildListFilter, showsShelves, startsOnWorksGrid, type StartView } from './listFilter';

// The folder list as the shell reads it: kept until a change asks again.
export function shellRootsQuery() {
  return { ...rootsQuery(), staleTime: Infinity, retry: 1 };
}

// The list the works grid of `view` reads first, as AppShell builds it (at
// the shelves' level, the list beside the shelves); null when the view
// opens elsewhere or on a search of spoken lines (its filter waits for the
// line hits).
export function firstWorksListFilter(view: StartView): ListFilter | null {
  if (!startsOnWorksGrid(view)) return null;
  if (view.searchScope === 'lines' && view.query.trim() !== '') return null;
  const filter = buildListFilter(view, view.query, null);
  return worksListFilter(filter, showsShelves(view, filter) ? view.shelfId : undefined);
}

export function askStartLists(client: QueryClient, view: StartView): void {
  void client.prefetchQuery(shellRootsQuery());
  const first = firstWorksListFilter(view);
  if (first) void client.prefetchInfiniteQuery(worksPagesQuery(first));
}
