// The list refreshes of the shell, by query-key family.
import type { QueryClient } from '@tanstack/react-query';
import { queryFamilies } from '../queryKeys';

type Family = readonly string[];

export function refreshFamilies(client: QueryClient, families: readonly Family[]): Promise<void> {
  return Promise.all(families.map((queryKey) => client.invalidateQueries({ queryKey }))).then(
    () => {},
    () => {},
  );
}

// While a scan runs.
export const RUNNING_FAMILIES = [queryFamilies.roots, queryFamilies.works] as const;
// After a scan completed.
export const COMPLETED_FAMILIES = [
  queryFamilies.roots,
  queryFamilies.works,
  queryFamilies.smartTags,
  queryFamilies.workTracks,
  queryFamilies.tracks,
  queryFamilies.trackIds,
] as const;
// After the library's generation moved.
export const GENERATION_FAMILIES = [queryFamilies.media, queryFamilies.works, queryFamilies.lineSearch] as const;
// After a drop.
export const DROP_FAMILIES = [queryFamilies.roots, queryFamilies.scan, queryFamilies.media, queryFamilies.works] as const;
