// A library root as `list_roots` answers it: a folder the user added, or a
// child folder grouped under one (`group_id` names the top-level root).
export interface LibraryRoot {
  id: number;
  name: string;
  available: boolean;
  group_id: number | null;
  depth: number;
}

const isId = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value);

// Reads the answer of `list_roots`; malformed rows are skipped.
export function readRoots(value: unknown): LibraryRoot[] {
  if (!Array.isArray(value)) return [];
  const roots: LibraryRoot[] = [];
  for (const row of value) {
    if (row === null || typeof row !== 'object') continue;
    const record = row as Record<string, unknown>;
    if (!isId(record.id)) continue;
    roots.push({
      id: record.id,
      name: typeof record.name === 'string' ? record.name : '',
      available: record.available !== false,
      group_id: isId(record.group_id) ? record.group_id : null,
      depth: typeof record.depth === 'number' && record.depth > 0 ? Math.floor(record.depth) : 0,
    });
  }
  return roots;
}

export interface RootGroup {
  root: LibraryRoot;
  children: LibraryRoot[];
}

// The roots as the sidebar draws them: every top-level root in the list's
// order, each with its own children. A root is top level when it has no
// group or its group names no top-level root in the list, so no root is
// ever left out.
export function groupRoots(roots: readonly LibraryRoot[]): RootGroup[] {
  const ids = new Set(roots.map((root) => root.id));
  const ungrouped = (root: LibraryRoot) => root.group_id === null || !ids.has(root.group_id);
  const tops = new Set(roots.filter(ungrouped).map((root) => root.id));
  const parentOf = (root: LibraryRoot) =>
    !ungrouped(root) && root.group_id !== null && tops.has(root.group_id) ? root.group_id : null;
  return roots
    .filter((root) => parentOf(root) === null)
    .map((root) => ({ root, children: roots.filter((child) => parentOf(child) === root.id) }));
}
