import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LibraryProgress } from '../ipc/events';
import { queueOf, worksQueue } from '../subtitles/testing';
import { pack, translationStatus } from '../translation/testing';
import {
  activityEntries,
  chooseLine,
  failedNames,
  scanPosition,
  skippedInScope,
  subtitleEntry,
  warnedAnalysisError,
  type AnalysisFailures,
  type LineChoice,
} from './activity';
import { refreshThrottle } from './activityQueries';
import { snapshotOf } from './testing';

const running = (extra: Partial<LibraryProgress> = {}) => snapshotOf({ status: 'running', ...extra });
const summary = (ready: number, wanted: number, waiting_pack = 0) => ({
  tracks: wanted,
  ready,
  wanted,
  running: 0,
  transcribed: 0,
  waiting_pack,
});

describe('where the scan stands for the chosen folders', () => {
  it.each([
    ['no snapshot', null, [], null],
    ['an idle scan', snapshotOf({ root_id: 1 }), [], null],
    ['running with no folder chosen', running({ root_id: 4 }), [], 'reading'],
    ['pending work counts as running', snapshotOf({ pending: 2 }), [], 'reading'],
    ['running on a chosen folder', running({ root_id: 2 }), [1, 2], 'reading'],
    ['a chosen folder waits', running({ root_id: 9, queued_roots: [7, 2] }), [2], 'waiting'],
    ['elsewhere', running({ root_id: 9, queued_roots: [7] }), [2], null],
  ] as const)('%s', (_name, snapshot, scope, expected) => {
    expect(scanPosition(snapshot, scope)).toBe(expected);
  });
});

describe('the activity entries', () => {
  const status = translationStatus(pack('installed', 10, 10), null, { queued: 2, running: 1, done: 5 });

  it('lists the intake, the files, transcripts and subtitles in order', () => {
    const entries = activityEntries({
      snapshot: running({ intake: 'zip', discovered: 3, indexed: 5 }),
      position: 'reading',
      subtitle: null,
      transcripts: { total: 4, done: 3, waiting: 2, redo: 0 },
      translation: status,
    });
    expect(entries).toEqual([
      { key: 'status.unpacking' },
      { key: 'status.files', params: { done: 5, total: 5 } },
      { key: 'status.transcripts', params: { done: 3, total: 5 } },
      { key: 'status.subtitles', params: { done: 5, total: 8 } },
    ]);
  });

  it('says how many files are probed of how many while the probe jobs of the scan run', () => {
    const probing = running({ discovered: 9, indexed: 9, probed: 4, probe_total: 9 });
    const entries = activityEntries({ snapshot: probing, position: 'reading', subtitle: null, transcripts: undefined, translation: undefined });
    expect(entries).toEqual([{ key: 'status.probing', params: { done: 4, total: 9 } }]);
    const walked = running({ discovered: 9, indexed: 9, probed: 9, probe_total: 0 });
    expect(activityEntries({ snapshot: walked, position: 'reading', subtitle: null, transcripts: undefined, translation: undefined })).toEqual([
      { key: 'status.files', params: { done: 9, total: 9 } },
    ]);
  });

  it.each([
    ['checking folders before any file is found', running({ intake: 'folders' }), 'reading', ['status.receiving', 'status.filesPending']],
    ['a waiting folder', running(), 'waiting', ['status.filesPending']],
  ] as const)('%s', (_name, snapshot, position, keys) => {
    const entries = activityEntries({ snapshot, position, subtitle: null, transcripts: undefined, translation: undefined });
    expect(entries.map((entry) => entry.key)).toEqual(keys);
  });

  it('leaves transcripts and subtitles to the subtitle entry, and says when transcripts are redone', () => {
    const transcripts = { total: 2, done: 1, waiting: 1, redo: 1 };
    const base = { snapshot: null, position: null, transcripts, translation: status } as const;
    expect(activityEntries({ ...base, subtitle: { key: 'status.subtitlesPaused' } })).toEqual([]);
    expect(activityEntries({ ...base, subtitle: null })[0]).toEqual({
      key: 'status.transcriptsUpgrade',
      params: { done: 1, total: 2 },
    });
  });

  it('counts translation only while it is on and its pack installed', () => {
    const base = { snapshot: null, position: null, subtitle: null, transcripts: undefined } as const;
    expect(activityEntries({ ...base, translation: { ...status, enabled: false } })).toEqual([]);
    expect(activityEntries({ ...base, translation: { ...status, pack: pack('missing', 0, 10) } })).toEqual([]);
  });
});

describe('the subtitle entry', () => {
  it.each([
    ['an empty queue', queueOf([]), summary(0, 3), null],
    ['a paused queue', worksQueue(2, { paused: true }), summary(0, 3), 'status.subtitlesPaused'],
    ['work still wanted', worksQueue(2), summary(1, 3), 'status.subtitlesMaking'],
    ['everything ready', worksQueue(2), summary(3, 3), null],
    ['the rest waits for the speech pack', worksQueue(2), summary(8, 14, 6), 'status.subtitlesWaitPack'],
    ['some in progress beside the waiting', worksQueue(2), summary(8, 14, 4), 'status.subtitlesMaking'],
  ] as const)('%s', (_name, queue, sum, key) => {
    expect(subtitleEntry(queue, sum)?.key ?? null).toBe(key);
  });

  it('counts the tracks that wait for the speech pack apart from those in progress', () => {
    expect(subtitleEntry(worksQueue(2), summary(8, 14, 4))?.params).toEqual({ done: 8, total: 10 });
    expect(subtitleEntry(worksQueue(2), summary(8, 14, 6))?.params).toEqual({ count: 6 });
  });
});

describe('the failures and errors the line reports', () => {
  const failures = (names: string[], count = names.length): AnalysisFailures => ({
    count,
    files: names.map((name, i) => ({ media_id: i, name, stage: 'transcribe' })),
  });

  it.each([
    [['a.mp3'], 'a.mp3'],
    [['a.mp3', 'b.mp3', 'c.mp3'], 'a.mp3, b.mp3, c.mp3'],
    [['a.mp3', 'b.mp3', 'c.mp3', 'd.mp3'], 'a.mp3, b.mp3, c.mp3 …'],
  ])('names %j', (names, text) => {
    expect(failedNames(failures(names))).toBe(text);
  });

  it('says " …" when the count is larger than the files listed', () => {
    expect(failedNames(failures(['a.mp3', 'b.mp3'], 9))).toBe('a.mp3, b.mp3 …');
  });

  it.each([
    [null, null],
    ['analysis_partial_media', null],
    ['analysis_partial_subtitle_translations', null],
    ['analysis_partial_x', 'analysis_partial_x'],
    ['decoder_failed', 'decoder_failed'],
  ])('an analysis error %j warns as %j', (error, warned) => {
    expect(warnedAnalysisError(snapshotOf({ analysis_error: error }))).toBe(warned);
  });

  it.each([
    ['no folder chosen', snapshotOf({ root_id: 5, skipped: 4 }), [], 4],
    ['the scanned folder is chosen', snapshotOf({ root_id: 5, skipped: 4 }), [5], 4],
    ['another folder is chosen', snapshotOf({ root_id: 5, skipped: 4 }), [6], 0],
  ] as const)('skipped files: %s', (_name, snapshot, scope, count) => {
    expect(skippedInScope(snapshot, scope)).toBe(count);
  });
});

describe('the line form', () => {
  const quiet: LineChoice = {
    entries: [],
    subtitleMaking: false,
    storeRunning: false,
    packBusy: false,
    failures: { count: 0, files: [] },
    analysisError: null,
  };
  it.each([
    ['idle', {}, 'idle'],
    ['store running', { storeRunning: true, failures: { count: 2, files: [] } }, 'working'],
    ['pack busy', { packBusy: true }, 'working'],
    ['subtitles being made', { subtitleMaking: true }, 'working'],
    ['failures before an error', { failures: { count: 2, files: [] }, analysisError: 'x' }, 'failures'],
    ['an error', { analysisError: 'x' }, 'error'],
  ] as [string, Partial<LineChoice>, string][])('%s', (_name, change, form) => {
    expect(chooseLine({ ...quiet, ...change })).toBe(form);
  });
});

describe('the progress refresh throttle', () => {
  afterEach(() => vi.useRealTimers());

  it('serves a burst with one call at once and one at the end of the window', () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const throttle = refreshThrottle(run, 1500);
    for (let i = 0; i < 10; i += 1) {
      throttle.request();
      vi.advanceTimersByTime(100);
    }
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(500);
    expect(run).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(5000);
    expect(run).toHaveBeenCalledTimes(2);
    throttle.request();
    expect(run).toHaveBeenCalledTimes(3);
    throttle.dispose();
  });
});
