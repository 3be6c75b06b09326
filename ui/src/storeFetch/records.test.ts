import { describe, expect, it } from 'vitest';
import {
  batchProgress,
  cleanBatch,
  cleanLastResult,
  etaMinutes,
  isUnfinished,
  readStoreStatus,
  sourcePreview,
  worksNeedingLookup,
  type WorkRow,
} from './records';
import { storeUnreachable, summaryText } from './statusLine';
import { testBatch } from './testShell';
import { groupCredits } from './storeWork';
import { type MessageLookup, translate } from '../i18n';

describe('stored batch and last result', () => {
  it('keeps positive safe integer ids and reads paused and refresh only when stored true', () => {
    expect(cleanBatch({ ids: [1, 'x', -2, 3.5], paused: 'yes', refresh: 1 })).toEqual(testBatch({ ids: [1] }));
    expect(cleanBatch({ ids: 'all', paused: true, left: 4 })).toMatchObject({ ids: null, paused: true, left: 4 });
    expect(cleanBatch([1, 2])).toBeNull();
    expect(cleanBatch(null)).toBeNull();
  });

  it('reads counts that are not finite numbers of zero or more as 0', () => {
    const batch = cleanBatch({ ids: [], already: -1, cacheApplied: 'NaN', noCode: 2, carry: { done: 1e999, fetched: 3 } });
    expect(batch).toMatchObject({ already: 0, cacheApplied: 0, noCode: 2, carry: { done: 0, fetched: 3, notFound: 0, failed: 0 } });
  });

  it('needs a positive time for a last result', () => {
    expect(cleanLastResult({ fetched: 2, at: 5 })).toEqual({
      fetched: 2, notFound: 0, failed: 0, already: 0, cacheApplied: 0, noCode: 0, at: 5,
    });
    for (const at of [0, -1, '5', null, undefined]) expect(cleanLastResult({ fetched: 2, at })).toBeNull();
  });
});

describe('works and preview', () => {
  const rows: WorkRow[] = [
    { id: 1, rj_code: 'RJ01000001', dlsite_state: 'ok', work_type: 'SOU', track_count: 3, circle: 'C', voice_actors: ['A'] },
    { id: 1, rj_code: 'RJ01000001' },
    { id: 2, rj_code: 'rj123456', dlsite_state: 'not_found', track_count: 2 },
    { id: 3, rj_code: 'VJ01000003', dlsite_code: 'RJ0100000003', dlsite_state: 'ok', metadata_missing: false, track_count: 0 },
    { id: 4, rj_code: 'VJ01000004', track_count: 5 },
    { id: 0, rj_code: 'RJ01000009' },
    { id: 5, rj_code: 'RJ12345', track_count: 1 },
    { id: 6, rj_code: 'RJ123456', dlsite_state: 'ok', circle: 'C', voice_actors: '  ' },
  ];

  it('looks up coded works without a good record or with missing metadata, all of them when forced', () => {
    expect(worksNeedingLookup(rows, false)).toEqual([2, 6]);
    expect(worksNeedingLookup(rows, true)).toEqual([1, 2, 3, 6]);
  });

  it('counts recognized, audio, confirmed, saved codes and unmatched works', () => {
    expect(sourcePreview(rows)).toEqual({
      ids: [1, 2, 3, 6],
      recognized: 4,
      audio: 2,
      confirmedAudio: 1,
      // RJ123456 is saved twice (ids 2 and 6, any case): one code.
      saved: 3,
      unmatched: 2,
    });
  });
});

describe('progress', () => {
  it('estimates at least a minute at 2.5 s a lookup', () => {
    expect([1, 24, 25, 48, 0].map((left) => etaMinutes({ done: 10, total: 10 + left }))).toEqual([1, 1, 2, 2, 1]);
  });

  it('adds earlier runs to the status, and shows what was left while paused', () => {
    const batch = cleanBatch({ ids: [1], carry: { done: 4 }, left: 6 })!;
    const status = readStoreStatus({ state: 'running', done: 2, total: 5 });
    expect(batchProgress(batch, status)).toEqual({ done: 6, total: 9 });
    expect(batchProgress({ ...batch, paused: true }, status)).toEqual({ done: 4, total: 10 });
  });

  it('is unfinished while active or when stopped on an error with lookups left', () => {
    const cases: [Record<string, unknown>, boolean][] = [
      [{ state: 'running' }, true],
      [{ state: 'blocked' }, true],
      [{ state: 'idle', done: 2, total: 5, lastError: 'network' }, true],
      [{ state: 'idle', done: 2, total: 5 }, false],
      [{ state: 'idle', done: 5, total: 5, lastError: 'network' }, false],
    ];
    for (const [raw, unfinished] of cases) expect(isUnfinished(readStoreStatus(raw)), JSON.stringify(raw)).toBe(unfinished);
  });
});

describe('summary text', () => {
  const t: MessageLookup = (key, params) => translate('en', key, params);
  const base = { fetched: 0, notFound: 0, failed: 0, already: 0, cacheApplied: 0, noCode: 0 };
  it.each([
    [{ fetched: 2, notFound: 1, cacheApplied: 2 }, 'New DLsite lookups 3 · Saved info applied 2 · Not found 1'],
    [{ already: 4 }, 'New DLsite lookups 0 · Existing responses kept 4'],
    [{ fetched: 1, failed: 2, noCode: 3, already: 1, cacheApplied: 1 }, 'New DLsite lookups 3 · Saved info applied 1 · failed 2 · No work ID 3'],
  ])('%j', (counts, expected) => {
    expect(summaryText({ ...base, ...counts }, t)).toBe(expected);
  });

  it('says the store could not be reached when failures came from the connection', () => {
    const cases: [string | null, boolean][] = [
      ['TIMEOUT', true],
      ['NETWORK: Could not resolve host: www.dlsite.com', true],
      ['DLSITE_NETWORK: TIMEOUT', true],
      ['DLSITE_NETWORK: NETWORK: Connection refused', true],
      ['HTTP_503', false],
      ['BAD_JSON', false],
      [null, false],
    ];
    for (const [error, unreachable] of cases) expect(storeUnreachable(error), String(error)).toBe(unreachable);
    expect(summaryText({ ...base, failed: 1 }, t, true)).toBe(
      'New DLsite lookups 1 · failed 1 · the store could not be reached',
    );
    expect(summaryText({ ...base, fetched: 1 }, t, true)).toBe('New DLsite lookups 1');
  });
});

it('groups credits by role in a fixed order with every other role last', () => {
  expect(
    groupCredits([
      { role: 'composer', name: 'M' },
      { role: 'director', name: 'D' },
      { role: 'voice_actor', name: 'A' },
      { role: 'voice_actor', name: 'B' },
    ]),
  ).toEqual([
    ['voice_actor', ['A', 'B']],
    ['composer', ['M']],
    ['other', ['D']],
  ]);
});
