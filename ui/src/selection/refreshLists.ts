// The lists a bulk action on works can change, refreshed after every one.
import type { QueryClient } from '@tanstack/react-query';
import { queryFamilies } from '../queryKeys';

export const BULK_LIST_FAMILIES = [
  queryFamilies.works,
  queryFamilies.media,
  queryFamilies.subtitleSummary,
  queryFamilies.subtitleQueue,
  queryFamilies.subtitlePace,
  queryFamilies.trackSubs,
  queryFamilies.smartTags,
  queryFamilies.excluded,
  queryFamilies.roots,
  queryFamilies.scan,
] as const;

// All at once; a failed refresh is left to the next one.
export function refreshBulkLists(client: QueryClient): Promise<void> {
  return Promise.all(BULK_LIST_FAMILIES.map((queryKey) => client.invalidateQueries({ queryKey }))).then(
    () => {},
    () => {},
  );
}

// One after another, so that the heavy lists do not all reload at once.
export async function refreshBulkListsInTurn(client: QueryClient): Promise<void> {
  for (const queryKey of BULK_LIST_FAMILIES) {
    await client.invalidateQueries({ queryKey }).catch(() => {});
  }
}
