import { describe, expect, it } from 'vitest';
import { duplicateRows, groupDuplicates } from './duplicates';
import { readMediaItem } from './records';

const item = (id: number, group: number | null, created: number, duplicate: 'exact' | 'near' | null = 'exact') =>
  readMediaItem({ id, duplicate_group: group, created_ms: created, duplicate });

describe('duplicate groups', () => {
  it('heads a group with its oldest file, the smaller id on equal times', () => {
    const [group] = groupDuplicates([item(9, 1, 500), item(4, 1, 500), item(2, 1, 700)]);
    expect(group.firstId).toBe(4);
    expect(group.items.map((i) => i.id)).toEqual([4, 9, 2]);
  });

  it.each([
    [['exact', 'near', 'near'], 'mixed'],
    [['near', 'near'], 'near'],
    [['exact', 'exact'], 'exact'],
    [['exact', null], 'exact'],
  ] as const)('kinds %j make a %s group', (kinds, kind) => {
    const [group] = groupDuplicates(kinds.map((k, at) => item(at + 1, 7, at, k)));
    expect(group.kind).toBe(kind);
  });

  it('keeps groups in order of first appearance; an item without a group stands alone', () => {
    const groups = groupDuplicates([item(1, 20, 5), item(2, 10, 5), item(3, null, 5), item(4, 20, 1)]);
    expect(groups.map((g) => [g.id, g.items.map((i) => i.id)])).toEqual([
      [20, [4, 1]],
      [10, [2]],
      [3, [3]],
    ]);
  });

  it('lays out a header row and card rows per group, with their keys', () => {
    const groups = groupDuplicates([1, 2, 3, 4, 5].map((id) => item(id, 8, id)));
    expect(duplicateRows(groups, 4).map((row) => row.key)).toEqual(['h-8', 'c-8-1', 'c-8-5']);
  });
});
