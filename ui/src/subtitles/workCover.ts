// A work's cover from any works list already in the query cache.
import type { QueryClient } from '@tanstack/react-query';
import { queryFamilies } from '../queryKeys';

// Looks through the cached "works" results (arrays, paged objects, list
// records) for a record with this work's id and a cover.
export function cachedWorkCover(client: QueryClient, workId: number): number | null {
  const seen = new Set<unknown>();
  const visit = (value: unknown, depth: number): number | null => {
    if (value === null || typeof value !== 'object' || depth > 4 || seen.has(value)) return null;
    seen.add(value);
    if (Array.isArray(value)) {
      for (const item of value) {
        const found = visit(item, depth + 1);
        if (found !== null) return found;
      }
      return null;
    }
    const record = value as Record<string, unknown>;
    if (record.id === workId && typeof record.cover_id === 'number') return record.cover_id;
    for (const child of Object.values(record)) {
      if (child !== null && typeof child === 'object') {
        const found = visit(child, depth + 1);
        if (found !== null) return found;
      }
    }
    return null;
  };
  for (const [, data] of client.getQueriesData({ queryKey: queryFamilies.works })) {
    const found = visit(data, 0);
    if (found !== null) return found;
  }
  return null;
}
