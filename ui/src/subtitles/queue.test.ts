import { describe, expect, it } from 'vitest';
import {
  arrangeRows,
  liveText,
  movedOrder,
  optimisticQueue,
  queueCount,
  queueRowKey,
  queueRows,
  restText,
  stageFill,
} from './queue';
import { live, queueOf, waiting, worksQueue } from './testing';

describe('queue counts and keys', () => {
  it('keys works by id and single tracks by media id', () => {
    expect(queueRowKey({ work_id: 7, media_id: 70 })).toBe('w7');
    expect(queueRowKey({ work_id: null, media_id: 70 })).toBe('m70');
  });

  it.each([
    ['no queue', undefined, 0],
    ['waiting works plus library works', worksQueue(2, { library_works: 120, library_rest: 900 }), 122],
    ['library rest when library works is absent', worksQueue(2, { library_rest: 30 }), 32],
    ['library works 0 hides the rest', worksQueue(0, { library_works: 0, library_rest: 30 }), 0],
    ['live items only: their distinct rows', queueOf([], { now: [live(1, 10), live(1, 11), live(null, 12)] }), 2],
  ])('%s', (_name, queue, count) => {
    expect(queueCount(queue)).toBe(count);
  });
});

describe('queueRows', () => {
  it('leads with live works that no longer wait, then the waiting works with their stages', () => {
    const queue = queueOf(
      [
        waiting(2, 1, { playing: true }),
        waiting(3, 2, { transcribed_tracks: 1, translated_tracks: 0 }),
        waiting(4, 3, { explicit: false }),
        waiting(null, 4),
      ],
      {
        now: [
          live(1, 10, { percent: 40 }),
          live(3, 30, { stage: 'translate', done: 5, total: 20 }),
          live(3, 31, { percent: 50 }),
        ],
      },
    );
    const rows = queueRows(queue, queue.next);
    expect(rows.map((row) => [row.key, row.position, row.leading, row.movable])).toEqual([
      ['w1', 1, true, false],
      ['w2', 2, false, false],
      ['w3', 3, false, true],
      ['w4', 4, false, false],
      ['m4', 5, false, false],
    ]);
    expect(rows[0].stages).toBeNull();
    expect(rows[0].live.map((item) => item.media_id)).toEqual([10]);
    const [transcribe, translate] = rows[2].stages!;
    // 1 of 4 done plus half of the running track.
    expect(transcribe).toMatchObject({ done: 1, total: 4, fill: 38 });
    expect(transcribe.live?.media_id).toBe(31);
    // 0 of 4 plus a quarter of the lines.
    expect(translate).toMatchObject({ done: 0, total: 4, fill: 6 });
  });

  it.each([
    [4, 4, 70, 100],
    [5, 4, null, 100],
    [3, 4, 100, 100],
    [0, 0, 50, 0],
    [1, 3, -20, 33],
  ])('stage fill of %i/%i with live %s is %i', (done, total, percent, fill) => {
    expect(stageFill(done, total, percent)).toBe(fill);
  });

  it.each([
    [live(1, 1, { stage: 'translate', done: 3, total: 9 }), { key: 'queue.translatingLines', params: { done: 3, total: 9 } }],
    [live(1, 1, { stage: 'translate', total: null }), { key: 'queue.translating' }],
    [live(1, 1), { key: 'queue.transcribeStart' }],
    [live(1, 1, { percent: 12 }), { key: 'queue.transcribePercent', params: { percent: 12 } }],
  ])('live text %#', (item, text) => {
    expect(liveText(item)).toEqual(text);
  });

  it.each([
    [worksQueue(0, { library_works: 120, library_rest: 4000 }), { key: 'queue.restWorks', params: { count: 120 } }],
    [worksQueue(0, { library_works: 0, library_rest: 4000 }), null],
    [worksQueue(0, { library_rest: 37 }), { key: 'queue.restTracks', params: { count: 37 } }],
    [worksQueue(3), null],
  ])('rest row %#', (queue, text) => {
    expect(restText(queue)).toEqual(text);
  });
});

describe('optimisticQueue', () => {
  it('shows the loaded queue unchanged without changes', () => {
    const queue = worksQueue(3);
    expect(optimisticQueue(queue, { removed: [], order: null, restored: [] })).toBe(queue);
  });

  it('hides removed rows, puts restored ones back at their index and renumbers', () => {
    const queue = worksQueue(4, { now: [live(2, 20)], waiting_works: 10 });
    const shown = optimisticQueue(queue, {
      removed: ['w2'],
      order: null,
      restored: [{ row: waiting(9, 1), index: 1 }],
    });
    expect(shown.next.map((work) => [work.work_id, work.position])).toEqual([
      [1, 1],
      [9, 2],
      [3, 3],
      [4, 4],
    ]);
    expect(shown.now).toEqual([]);
    expect(shown.waiting_works).toBe(10);
  });

  it('sorts by a set order with unknown keys last and skips restored rows already present', () => {
    const queue = worksQueue(4);
    const shown = optimisticQueue(queue, {
      removed: [],
      order: ['w3', 'w1'],
      restored: [{ row: waiting(2, 2), index: 0 }],
    });
    expect(shown.next.map((work) => work.work_id)).toEqual([3, 1, 2, 4]);
    expect(shown.next.map((work) => work.position)).toEqual([1, 2, 3, 4]);
    expect(shown.waiting_works).toBe(4);
  });
});

describe('moves', () => {
  it('moves a key among the movable ones and refuses the ends', () => {
    expect(movedOrder(['w1', 'w2', 'w3'], 'w3', -1)).toEqual(['w1', 'w3', 'w2']);
    expect(movedOrder(['w1', 'w2', 'w3'], 'w1', -1)).toBeNull();
    expect(movedOrder(['w1', 'w2', 'w3'], 'w3', 1)).toBeNull();
  });

  it('keeps fixed rows in their slots', () => {
    const queue = queueOf([waiting(1, 1, { playing: true }), waiting(2, 2), waiting(3, 3, { explicit: false }), waiting(4, 4)]);
    const rows = queueRows(queue, queue.next);
    expect(arrangeRows(rows, ['w4', 'w2']).map((row) => row.key)).toEqual(['w1', 'w4', 'w3', 'w2']);
  });
});
