// Shelf records as the backend's shelf commands answer them, read
// defensively: a row without a usable id is dropped.
import type { ShelfPath } from '../ipc/commands.generated';
export type { ShelfPath };

export interface ShelfChild {
  id: number;
  parent_id: number | null;
  name: string;
  works: number;
  shelves: number;
  cover_ids: number[];
}

// What a shelf's menu needs to know about it.
export interface ShelfRef {
  id: number;
  name?: string | null;
  path?: string | null;
  parent_id?: number | null;
}

const isId = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function rows(answer: unknown): Record<string, unknown>[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((row): row is Record<string, unknown> => row !== null && typeof row === 'object' && isId(row.id));
}

export function readShelfChildren(answer: unknown): ShelfChild[] {
  return rows(answer).map((row) => ({
    id: row.id as number,
    parent_id: isId(row.parent_id) ? row.parent_id : null,
    name: text(row.name),
    works: count(row.works),
    shelves: count(row.shelves),
    cover_ids: Array.isArray(row.cover_ids) ? row.cover_ids.filter(isId).slice(0, 4) : [],
  }));
}

export function readShelfPaths(answer: unknown): ShelfPath[] {
  return rows(answer).map((row) => ({ id: row.id as number, path: text(row.path) }));
}
