// The library's classifications: voice actors, circles, illustrators and
// genres, each entry with the number of its works. Only entries with a name
// and at least one work count.
import { useQuery } from '@tanstack/react-query';
import { organizerApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import type { ClassIndex } from '../stores';

export const CLASS_KINDS: readonly ClassIndex[] = ['voice_actor', 'circle', 'illustrator', 'genre'];

export interface ClassEntry {
  id: number;
  name: string;
  works: number;
}

export type Classifications = Record<ClassIndex, ClassEntry[]>;

export function readClassifications(answer: unknown): Classifications {
  const out = { voice_actor: [], circle: [], illustrator: [], genre: [] } as Classifications;
  if (!answer || typeof answer !== 'object') return out;
  for (const kind of CLASS_KINDS) {
    const rows = (answer as Record<string, unknown>)[kind];
    if (!Array.isArray(rows)) continue;
    out[kind] = rows.filter(
      (row): row is ClassEntry =>
        typeof row?.id === 'number' &&
        typeof row.name === 'string' &&
        row.name.trim() !== '' &&
        typeof row.works === 'number' &&
        row.works > 0,
    );
  }
  return out;
}

export function useClassifications() {
  return useQuery({
    queryKey: queryKeys.classifications(),
    queryFn: async () => readClassifications(await organizerApi.classifications()),
    staleTime: 5_000,
    retry: 1,
  });
}

// The entries whose name contains the filter, both lower-cased in the
// user's language.
export function filterEntries(entries: readonly ClassEntry[], filter: string, locale: string): ClassEntry[] {
  const needle = filter.trim().toLocaleLowerCase(locale);
  if (needle === '') return [...entries];
  return entries.filter((entry) => entry.name.toLocaleLowerCase(locale).includes(needle));
}
