// The list filter the library views send to the backend, built in one place
// from the view store, and the values the shell derives from it, the root
// list and the scan snapshot.
import type { LibraryProgress } from '../ipc/events';
import type { ListFilter } from '../library';
import type { LibraryRoot } from '../roots';
import type { ViewFields } from '../stores';

// At most this many line hits narrow the list in lines scope.
export const SEMANTIC_ID_LIMIT = 128;

export type FilterInputs = Pick<
  ViewFields,
  | 'searchScope'
  | 'subtitleReady'
  | 'rootId'
  | 'kind'
  | 'tagId'
  | 'favorite'
  | 'duplicates'
  | 'personId'
  | 'personRole'
  | 'circleId'
  | 'missing'
  | 'workType'
  | 'workSort'
>;

// The distinct media ids of the hits, in hit order, at most 128.
export function hitMediaIds(hits: readonly { media_id: number }[]): number[] {
  const ids: number[] = [];
  const seen = new Set<number>();
  for (const hit of hits) {
    if (seen.has(hit.media_id)) continue;
    seen.add(hit.media_id);
    ids.push(hit.media_id);
    if (ids.length === SEMANTIC_ID_LIMIT) break;
  }
  return ids;
}

// `lineIds`: the hits' media ids once the line search answered, else null.
export function buildListFilter(view: FilterInputs, debounced: string, lineIds: readonly number[] | null): ListFilter {
  const lines = view.searchScope === 'lines';
  const searching = lines && debounced.trim() !== '';
  return {
    query: lines ? '' : debounced,
    semantic_ids: searching ? [...(lineIds ?? [])] : null,
    subtitle_ready: view.subtitleReady,
    root_id: view.rootId,
    kind: view.kind,
    tag_id: view.tagId,
    favorite: view.favorite,
    needs_review: false,
    duplicates: view.duplicates,
    person_id: view.personId,
    person_role: view.personId !== null ? view.personRole : null,
    circle_id: view.circleId,
    missing: view.missing,
    work_type: view.workType,
    sort: view.workSort === 'added' ? null : view.workSort,
  };
}

// Empty: no text, no line hits and no narrowing field; the root and the
// sort do not count.
export function isFilterEmpty(filter: ListFilter): boolean {
  return (
    (filter.query ?? '').trim() === '' &&
    !filter.semantic_ids &&
    !filter.subtitle_ready &&
    (filter.kind ?? null) === null &&
    (filter.tag_id ?? null) === null &&
    !filter.favorite &&
    !filter.needs_review &&
    !filter.duplicates &&
    (filter.person_id ?? null) === null &&
    (filter.circle_id ?? null) === null &&
    (filter.missing ?? null) === null &&
    (filter.work_type ?? null) === null
  );
}

// The selected root followed by the roots grouped under it; undefined
// without a selected root.
export function scopeRootIds(roots: readonly LibraryRoot[], rootId: number | null): number[] | undefined {
  if (rootId === null) return undefined;
  return [rootId, ...roots.filter((root) => root.group_id === rootId).map((root) => root.id)];
}

export function scanBusy(snapshot: LibraryProgress | null | undefined): boolean {
  return !!snapshot && (snapshot.status === 'running' || snapshot.pending > 0);
}

export function scanTouchesScope(snapshot: LibraryProgress | null | undefined, scope: readonly number[] | undefined): boolean {
  if (!snapshot || !scanBusy(snapshot)) return false;
  if (scope === undefined) return true;
  if (snapshot.root_id !== null && scope.includes(snapshot.root_id)) return true;
  return (snapshot.queued_roots ?? []).some((id) => scope.includes(id));
}

// Where a drop goes: nowhere particular while adding or without a selected
// root (a new root), else the selected root's group head, else the root.
export function dropTargetRoot(
  roots: readonly LibraryRoot[],
  rootId: number | null,
  adding: boolean,
): LibraryRoot | null {
  if (adding || rootId === null) return null;
  const selected = roots.find((root) => root.id === rootId);
  if (!selected) return null;
  const headId = selected.group_id ?? selected.id;
  return roots.find((root) => root.id === headId) ?? selected;
}

export function filesForced(view: Pick<ViewFields, 'duplicates' | 'kind'>): boolean {
  return view.duplicates || view.kind !== null;
}

export type StartView = Pick<
  ViewFields,
  'viewMode' | 'classIndex' | 'adding' | 'searchOpen' | 'toolPage' | 'searchScope' | 'query' | 'rootId' | 'shelfId'
> &
  FilterInputs;

// Whether the works view lists the shelves beside the works on none: the
// whole library, no folder, no search of spoken lines, no filter.
export function showsShelves(view: Pick<ViewFields, 'viewMode' | 'searchScope' | 'rootId'>, filter: ListFilter): boolean {
  return view.viewMode === 'work' && view.searchScope !== 'lines' && view.rootId === null && isFilterEmpty(filter);
}

// Whether the view opens on the works grid (no class page, folder adding,
// search page or tool page over it).
export function startsOnWorksGrid(view: StartView): boolean {
  return (
    view.viewMode === 'work' && view.classIndex === null && !view.adding && !view.searchOpen && view.toolPage === null
  );
}
