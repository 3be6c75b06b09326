// Grouping of the duplicates list: files with the same duplicate group
// together, headed by the file that entered the library first, laid out as
// a header row per group followed by its card rows.
import type { MediaItem } from './records';

export type GroupKind = 'exact' | 'near' | 'mixed';

export interface DuplicateGroup {
  id: number;
  kind: GroupKind;
  // The first file, then the others in list order.
  items: MediaItem[];
  firstId: number;
}

export type DuplicateRow =
  | { type: 'header'; key: string; group: DuplicateGroup }
  | { type: 'cards'; key: string; group: DuplicateGroup; items: MediaItem[] };

// Whether `a` entered the library before `b` (ties go to the smaller id).
function earlier(a: MediaItem, b: MediaItem): boolean {
  return a.created_ms < b.created_ms || (a.created_ms === b.created_ms && a.id < b.id);
}

export function groupDuplicates(items: readonly MediaItem[]): DuplicateGroup[] {
  const groups = new Map<number, MediaItem[]>();
  for (const item of items) {
    const id = item.duplicate_group ?? item.id;
    const members = groups.get(id);
    if (members) members.push(item);
    else groups.set(id, [item]);
  }
  return [...groups].map(([id, members]) => {
    let first = members[0];
    for (const item of members) if (earlier(item, first)) first = item;
    const exact = members.some((item) => item.duplicate === 'exact');
    const near = members.some((item) => item.duplicate === 'near');
    const kind: GroupKind = exact && near ? 'mixed' : near ? 'near' : 'exact';
    return { id, kind, items: [first, ...members.filter((item) => item !== first)], firstId: first.id };
  });
}

export function duplicateRows(groups: readonly DuplicateGroup[], columns: number): DuplicateRow[] {
  const rows: DuplicateRow[] = [];
  for (const group of groups) {
    rows.push({ type: 'header', key: `h-${group.id}`, group });
    for (let at = 0; at < group.items.length; at += columns) {
      const items = group.items.slice(at, at + columns);
      rows.push({ type: 'cards', key: `c-${group.id}-${items[0].id}`, group, items });
    }
  }
  return rows;
}
