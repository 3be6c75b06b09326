import { describe, expect, it } from 'vitest';
import { snapshotOf } from '../header/testing';
import type { LibraryRoot } from '../roots';
import {
  buildListFilter,
  dropTargetRoot,
  hitMediaIds,
  isFilterEmpty,
  scanTouchesScope,
  scopeRootIds,
  type FilterInputs,
} from './listFilter';

const BASE: FilterInputs = {
  searchScope: 'title',
  subtitleReady: false,
  rootId: null,
  kind: null,
  tagId: null,
  favorite: false,
  duplicates: false,
  personId: null,
  personRole: null,
  circleId: null,
  missing: null,
  workType: null,
  workSort: 'added',
};

const root = (id: number, group_id: number | null = null, name = `r${id}`): LibraryRoot => ({
  id,
  name,
  available: true,
  group_id,
  depth: group_id === null ? 0 : 1,
});

const snapshot = snapshotOf;

describe('the list filter', () => {
  it('maps each view-store field to its filter field, and only narrowing fields make it non-empty', () => {
    const cases: [Partial<FilterInputs>, Record<string, unknown>, boolean][] = [
      [{ subtitleReady: true }, { subtitle_ready: true }, false],
      [{ rootId: 4 }, { root_id: 4 }, true],
      [{ kind: 'video' }, { kind: 'video' }, false],
      [{ tagId: 9 }, { tag_id: 9 }, false],
      [{ favorite: true }, { favorite: true }, false],
      [{ duplicates: true }, { duplicates: true }, false],
      [{ personId: 3, personRole: 'writer' }, { person_id: 3, person_role: 'writer' }, false],
      [{ personRole: 'writer' }, { person_id: null, person_role: null }, true],
      [{ circleId: 5 }, { circle_id: 5 }, false],
      [{ missing: 'genre' }, { missing: 'genre' }, false],
      [{ workType: 'SOU' }, { work_type: 'SOU' }, false],
      [{ workSort: 'release_desc' }, { sort: 'release_desc' }, true],
      [{ workSort: 'added' }, { sort: null }, true],
    ];
    for (const [fields, expected, empty] of cases) {
      const filter = buildListFilter({ ...BASE, ...fields }, '', null);
      expect(filter, JSON.stringify(fields)).toMatchObject({ ...expected, needs_review: false });
      expect(isFilterEmpty(filter), JSON.stringify(fields)).toBe(empty);
    }
  });

  it('sends the text in title scope and line hits in lines scope', () => {
    expect(buildListFilter(BASE, 'rain', null)).toMatchObject({ query: 'rain', semantic_ids: null });
    expect(isFilterEmpty(buildListFilter(BASE, 'rain', null))).toBe(false);
    const lines = { ...BASE, searchScope: 'lines' as const };
    // Blank: no hits, no text; the whole library.
    expect(buildListFilter(lines, '  ', null)).toMatchObject({ query: '', semantic_ids: null });
    expect(isFilterEmpty(buildListFilter(lines, '  ', null))).toBe(true);
    // Until the search answers, an empty list; then the hits.
    expect(buildListFilter(lines, 'rain', null)).toMatchObject({ query: '', semantic_ids: [] });
    expect(buildListFilter(lines, 'rain', [7, 3])).toMatchObject({ query: '', semantic_ids: [7, 3] });
    expect(isFilterEmpty(buildListFilter(lines, 'rain', []))).toBe(false);
  });

  it('takes distinct hit ids in hit order, at most 128', () => {
    expect(hitMediaIds([{ media_id: 5 }, { media_id: 2 }, { media_id: 5 }, { media_id: 9 }])).toEqual([5, 2, 9]);
    const many = Array.from({ length: 300 }, (_, i) => ({ media_id: i % 200 }));
    const ids = hitMediaIds(many);
    expect(ids).toHaveLength(128);
    expect(ids[127]).toBe(127);
  });
});

describe('derived values', () => {
  const roots = [root(1), root(2, 1), root(3, 1), root(4)];

  it('scopes a selected root with its group and finds the drop target', () => {
    expect(scopeRootIds(roots, null)).toBeUndefined();
    expect(scopeRootIds(roots, 1)).toEqual([1, 2, 3]);
    expect(scopeRootIds(roots, 2)).toEqual([2]);
    expect(dropTargetRoot(roots, 2, false)?.id).toBe(1);
    expect(dropTargetRoot(roots, 4, false)?.id).toBe(4);
    expect(dropTargetRoot(roots, 4, true)).toBeNull();
    expect(dropTargetRoot(roots, null, false)).toBeNull();
    // A child whose group head is gone falls back to itself.
    expect(dropTargetRoot([root(8, 99)], 8, false)?.id).toBe(8);
  });

  it('tells whether a busy scan touches the scope', () => {
    const running = snapshot({ status: 'running', root_id: 4 });
    expect(scanTouchesScope(running, undefined)).toBe(true);
    expect(scanTouchesScope(running, [1, 2, 3])).toBe(false);
    expect(scanTouchesScope(running, [4])).toBe(true);
    expect(scanTouchesScope(snapshot({ status: 'running', root_id: 4, queued_roots: [2] }), [1, 2])).toBe(true);
    expect(scanTouchesScope(snapshot({ status: 'idle', pending: 3, root_id: 1 }), [1])).toBe(true);
    expect(scanTouchesScope(snapshot({ status: 'completed', root_id: 1 }), [1])).toBe(false);
    expect(scanTouchesScope(null, undefined)).toBe(false);
  });
});
