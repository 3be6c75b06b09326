import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invertPicks, rangeBetween, unsubtitledVisible } from './picks';

const KEY = 'qy.workPicks.v1';
const ids = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

// A fresh store module, loading whatever storage holds now.
async function freshStore() {
  vi.resetModules();
  return (await import('./pickStore')).pickStore;
}

describe('pickStore', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it('never holds more than 500 picks', async () => {
    const store = await freshStore();
    store.getState().set(ids(1, 500));
    store.getState().toggle(7);
    store.getState().toggle(7);
    expect(store.getState()).toMatchObject({ ids: [...ids(1, 6), ...ids(8, 493), 7], anchor: 7 });
    const full = store.getState().ids;
    store.getState().toggle(1000);
    expect(store.getState()).toMatchObject({ ids: full, anchor: 7 });

    store.getState().set(ids(1, 495));
    store.getState().add([3, ...ids(1001, 10)]);
    expect(store.getState().ids.slice(495)).toEqual([1001, 1002, 1003, 1004, 1005]);

    store.getState().set([...ids(1, 600), 2]);
    expect(store.getState().ids).toEqual(ids(1, 500));
    store.getState().finish({ text: 'done', failed: [{ work_id: 4, title: 'Four' }] }, ids(2000, 700));
    expect(store.getState().ids).toEqual(ids(2000, 500));
    store.getState().range(ids(3000, 10), 3005);
    expect(store.getState().ids).toHaveLength(500);
  });

  it('toggles a pick off and picks ranges from the anchor', async () => {
    const store = await freshStore();
    const list = [1, 3, 5, 7];
    store.getState().toggle(7);
    store.getState().range(list, 3);
    expect([...store.getState().ids].sort()).toEqual([3, 5, 7]);
    expect(store.getState().anchor).toBe(3);

    store.getState().clear();
    store.getState().toggle(7);
    store.getState().range(list, 9);
    expect(store.getState().ids).toEqual([7, 9]);

    store.getState().toggle(7);
    expect(store.getState().ids).toEqual([9]);
    // An excluded target changes nothing, the anchor included.
    store.getState().range(list, 5, [5]);
    expect(store.getState()).toMatchObject({ ids: [9], anchor: 7 });
  });

  it.each([
    ['anchor after target', [1, 3, 5, 7], 7, 3, [], [3, 5, 7]],
    ['anchor before target', [1, 3, 5, 7], 1, 5, [], [1, 3, 5]],
    ['excluded ids skipped', [1, 3, 5, 7], 1, 7, [3], [1, 5, 7]],
    ['no anchor', [1, 3, 5, 7], null, 5, [], [5]],
    ['anchor not listed', [1, 3, 5, 7], 8, 5, [], [5]],
    ['target not listed', [1, 3, 5, 7], 1, 4, [], [4]],
  ])('rangeBetween: %s', (_, list, anchor, target, excluded, expected) => {
    expect(rangeBetween(list, anchor, target, new Set(excluded))).toEqual(expected);
  });

  it('inverts the visible picks and keeps the others', () => {
    expect(invertPicks([9, 2, 4], [1, 2, 3, 4])).toEqual([9, 1, 3]);
    expect(invertPicks(ids(1, 500), ids(10_000, 20))).toEqual(ids(1, 500));
    expect(invertPicks([], ids(1, 600))).toEqual(ids(1, 500));
  });

  it('finds the visible works with tracks and no ready subtitles, at most 500', () => {
    const works = [
      { id: 1, track_count: 3, subtitle_ready: 0 },
      { id: 2, track_count: 0, subtitle_ready: 0 },
      { id: 3, track_count: 3, subtitle_ready: 1 },
      { id: 4, track_count: 1, subtitle_ready: 0 },
    ];
    expect(unsubtitledVisible(works)).toEqual([1, 4]);
    const many = ids(1, 800).map((id) => ({ id, track_count: 1, subtitle_ready: 0 }));
    expect(unsubtitledVisible(many)).toEqual(ids(1, 500));
  });

  it.each([
    ['[3, 3, "x", -1, 2.5, 8]', [3, 8]],
    ['[0, 9007199254740992, null, {"id": 4}, "5", 6]', [6]],
    ['{"ids": [1]}', []],
    ['not json', []],
    [JSON.stringify(ids(1, 700)), ids(1, 500)],
  ])('loads the stored picks %s as %j', async (stored, expected) => {
    localStorage.setItem(KEY, stored);
    expect((await freshStore()).getState().ids).toEqual(expected);
  });

  it('writes the picks back when they change, and only then', async () => {
    const store = await freshStore();
    const writes: string[] = [];
    const recording = { getItem: () => null, removeItem: () => {}, setItem: (_: string, v: string) => writes.push(v) };
    vi.spyOn(window, 'localStorage', 'get').mockReturnValue(recording as unknown as Storage);
    store.getState().toggle(4);
    store.getState().toggle(8);
    expect(writes).toEqual(['[4]', '[4,8]']);
    store.getState().setMode(true);
    store.getState().setNote({ text: 'x', failed: [] });
    store.getState().setVisible([{ id: 4, track_count: 1, subtitle_ready: 0 }]);
    store.getState().add([4, 8]);
    expect(writes).toHaveLength(2);
    store.getState().clear();
    expect(writes).toEqual(['[4]', '[4,8]', '[]']);
  });

  it('works without storage', async () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const store = await freshStore();
    expect(store.getState().ids).toEqual([]);
    store.getState().toggle(5);
    expect(store.getState().ids).toEqual([5]);
  });
});
