// What the activity line says: where the scan stands for the chosen
// folders, the subtitle entry, the activity entries and which of the four
// line forms to show. Pure functions over the loaded records.
import type { MessageKey, MessageParams } from '../i18n';
import type { LibraryProgress } from '../ipc/events';
import { queueCount, type SubtitleQueue, type SubtitleSummary } from '../subtitles';
import { repairText } from '../text';
import { combinedPack, type TranslationStatus } from '../translation';
import type { TranscriptProgress, AnalysisFailure, AnalysisFailures } from '../ipc/commands.generated';
export type { TranscriptProgress, AnalysisFailure, AnalysisFailures };

export type ScanPosition = 'reading' | 'waiting' | null;

export interface LineText {
  key: MessageKey;
  params?: MessageParams;
}

// The analysis errors that are partial-analysis warnings (some files were
// skipped, the rest analysed): the codes as a whole, as the back end lists
// them (src/commands/partial_analysis.h).
export const PARTIAL_ANALYSIS_CODES: ReadonlySet<string> = new Set([
  'analysis_partial_image',
  'analysis_partial_media',
  'analysis_partial_semantic',
  'analysis_partial_subtitle_translations',
]);

export function isPartialAnalysis(code: string | null | undefined): boolean {
  return code != null && PARTIAL_ANALYSIS_CODES.has(code);
}
const SHOWN_FAILURES = 3;

function scanIdle(snapshot: LibraryProgress): boolean {
  return snapshot.status !== 'running' && snapshot.pending === 0;
}

// Where the scan stands for the scope: reading it (or everything when no
// folder is chosen), waiting for it, or not concerned with it.
export function scanPosition(snapshot: LibraryProgress | null, scopeRoots: readonly number[]): ScanPosition {
  if (!snapshot || scanIdle(snapshot)) return null;
  if (scopeRoots.length === 0) return 'reading';
  if (snapshot.root_id !== null && scopeRoots.includes(snapshot.root_id)) return 'reading';
  if ((snapshot.queued_roots ?? []).some((id) => scopeRoots.includes(id))) return 'waiting';
  return null;
}

// The subtitle queue's entry: paused; making subtitles while fewer are
// ready than wanted, not counting the tracks that wait for the
// speech-recognition pack (nothing works on them until it is installed);
// or, when only those are left, that they wait for it.
export function subtitleEntry(
  queue: SubtitleQueue | undefined,
  summary: SubtitleSummary | undefined,
): LineText | null {
  if (!queue || queueCount(queue) === 0) return null;
  if (queue.paused) return { key: 'status.subtitlesPaused' };
  if (!summary) return null;
  const waiting = Math.max(0, summary.waiting_pack ?? 0);
  const inHand = summary.wanted - waiting;
  if (summary.ready < inHand)
    return { key: 'status.subtitlesMaking', params: { done: summary.ready, total: inHand } };
  if (waiting > 0) return { key: 'status.subtitlesWaitPack', params: { count: waiting } };
  return null;
}

export interface ActivityInputs {
  snapshot: LibraryProgress | null;
  position: ScanPosition;
  subtitle: LineText | null;
  transcripts: TranscriptProgress | undefined;
  translation: TranslationStatus | undefined;
}

export function translationReady(status: TranslationStatus | undefined): boolean {
  return !!status && status.enabled && combinedPack(status).state === 'installed';
}

// The entries of the working line, in their fixed order.
export function activityEntries({ snapshot, position, subtitle, transcripts, translation }: ActivityInputs): LineText[] {
  const entries: LineText[] = [];
  if (snapshot?.intake)
    entries.push({ key: snapshot.intake === 'zip' ? 'status.unpacking' : 'status.receiving' });
  if (position === 'reading' && snapshot) {
    const total = Math.max(snapshot.discovered, snapshot.indexed);
    const probeTotal = snapshot.probe_total ?? 0;
    if (probeTotal > 0)
      entries.push({ key: 'status.probing', params: { done: snapshot.probed ?? 0, total: probeTotal } });
    else
      entries.push(
        total === 0 ? { key: 'status.filesPending' } : { key: 'status.files', params: { done: snapshot.indexed, total } },
      );
  } else if (position === 'waiting') {
    entries.push({ key: 'status.filesPending' });
  }
  if (subtitle) return entries;
  if (transcripts && transcripts.waiting > 0) {
    const total = Math.max(transcripts.total, transcripts.done + transcripts.waiting);
    entries.push({
      key: transcripts.redo > 0 ? 'status.transcriptsUpgrade' : 'status.transcripts',
      params: { done: transcripts.done, total },
    });
  }
  if (translation && translationReady(translation)) {
    const open = translation.queued + translation.running;
    const done = translationDone(translation);
    if (open > 0) entries.push({ key: 'status.subtitles', params: { done, total: done + open } });
  }
  return entries;
}

function translationDone(status: TranslationStatus): number {
  const done = (status as { done?: unknown }).done;
  return typeof done === 'number' ? done : 0;
}

// The failed files' names as the line shows them: the first three,
// repaired, then " …" when there are more.
export function failedNames(failures: AnalysisFailures): string {
  const names = failures.files.slice(0, SHOWN_FAILURES).map((file) => repairText(file.name));
  const more = Math.max(failures.count, failures.files.length) > SHOWN_FAILURES;
  return names.join(', ') + (more ? ' …' : '');
}

// An analysis error worth a warning: partial analyses only mean some files
// were skipped, which the idle line reports.
export function warnedAnalysisError(snapshot: LibraryProgress | null): string | null {
  const error = snapshot?.analysis_error;
  if (!error || isPartialAnalysis(error)) return null;
  return error;
}

// Skipped files count only when the snapshot's folder is in the scope.
export function skippedInScope(snapshot: LibraryProgress | null, scopeRoots: readonly number[]): number {
  if (!snapshot) return 0;
  if (scopeRoots.length === 0) return snapshot.skipped ?? 0;
  return snapshot.root_id !== null && scopeRoots.includes(snapshot.root_id) ? (snapshot.skipped ?? 0) : 0;
}

export type LineForm = 'working' | 'failures' | 'error' | 'idle';

export interface LineChoice {
  entries: LineText[];
  subtitleMaking: boolean;
  storeRunning: boolean;
  packBusy: boolean;
  failures: AnalysisFailures | undefined;
  analysisError: string | null;
}

// The first matching line form.
export function chooseLine(choice: LineChoice): LineForm {
  if (choice.entries.length > 0 || choice.subtitleMaking || choice.storeRunning || choice.packBusy) return 'working';
  if (choice.failures && choice.failures.count > 0) return 'failures';
  if (choice.analysisError) return 'error';
  return 'idle';
}
