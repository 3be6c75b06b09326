// What the first screen reads, asked for before the first render so the
// answers come while the page renders: the folders (the shell shows no grid
// until it has them) and the first page of the works grid the view opens
// on. The shell's own queries find them read or on their way.
import type { QueryClient } from '@tanstack/react-query';
import { worksPagesQuery } from '../library';
import { rootsQuery } from '../roots';
import { firstWorksListFilter, type StartView } from './listFilter';

// The folder list as the shell reads it: kept until a change asks again.
export function shellRootsQuery() {
  return { ...rootsQuery(), staleTime: Infinity, retry: 1 };
}

export function askStartLists(client: QueryClient, view: StartView): void {
  void client.prefetchQuery(shellRootsQuery());
  const first = firstWorksListFilter(view);
  if (first) void client.prefetchInfiniteQuery(worksPagesQuery(first));
}
