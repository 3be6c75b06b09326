// Records and a scripted backend for the header's tests.
import type { LibraryProgress } from '../ipc/events';
import { installAnsweringShell } from '../ipc/testing';
import { queueOf } from '../subtitles/testing';
import { pack, translationStatus } from '../translation/testing';

export function snapshotOf(extra: Partial<LibraryProgress> = {}): LibraryProgress {
  return {
    sequence: 1,
    generation: 1,
    status: 'idle',
    root_id: null,
    discovered: 0,
    indexed: 0,
    pending: 0,
    queued_roots: [],
    notice: null,
    intake: null,
    skipped: 0,
    error: null,
    analysis_error: null,
    probed: 0,
    probe_total: 0,
    ...extra,
  };
}

// Answers every command the header calls; `answers` overrides one command
// (a function is called with the arguments; a thrown value rejects).
export function installHeaderBackend(answers: Record<string, unknown> = {}) {
  const defaults: Record<string, unknown> = {
    transcript_progress: { total: 0, done: 0, waiting: 0, redo: 0 },
    translation_status: translationStatus(pack('installed', 10, 10)),
    analysis_failures: { count: 0, files: [] },
    subtitle_queue: queueOf([]),
    subtitle_summary: { tracks: 0, ready: 0, wanted: 0, running: 0, transcribed: 0 },
    subtitle_pace: { speed: 'normal', reason: null },
    dlsite_status: { state: 'idle', done: 0, total: 0 },
    dlsite_settings: { consented: true, genres: false, allAgesOnly: false },
    library_work_types: [],
    library_classifications: {},
    prepare_subtitles: null,
    set_subtitles_paused: null,
    retry_failed_analysis: null,
    'plugin:window|has_tray': false,
    'plugin:window|hide': null,
  };
  return installAnsweringShell((command, args) => {
    const answer = command in answers ? answers[command] : defaults[command];
    if (typeof answer === 'function') return (answer as (a: Record<string, unknown>) => unknown)(args);
    if (answer === undefined) throw new Error(`unexpected command ${command}`);
    return answer;
  });
}
