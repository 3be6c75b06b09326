// What the players know about one item's subtitles: its summary in the
// subtitle queue, whether the queue is paused, a failed analysis with its
// retry, and the timeline of its lines, polled while it is transcribed and
// read once more when transcription ends.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import type { MessageKey, MessageParams } from '../i18n';
import { queryKeys } from '../queryKeys';
import { useSubtitleQueue, useSubtitleSummary, type SubtitleSummary } from '../subtitles';
import { targetsKey, useCaptionTargets, useTranscriptTimeline } from '../transcript';
import { combinedPack } from '../translation';
import { useAnalysisFailure } from './useAnalysisFailure';
import { useProgressRefresh } from './useProgressRefresh';

// The media-scoped summary also counts the item's translated lines.
export type ItemSummary = SubtitleSummary & { lines_done?: number; lines_total?: number };

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// Subtitles were asked for, or some are already there.
export const requested = (summary: ItemSummary | undefined): boolean =>
  !!summary && (count(summary.wanted) > 0 || count(summary.running) > 0 || count(summary.ready) > 0);

// Wanted and not waiting for the speech-recognition pack: the tracks some
// work is done for (or will be, once their turn comes).
const inHand = (summary: ItemSummary): number => Math.max(0, count(summary.wanted) - count(summary.waiting_pack));

// Wanted or running, none ready yet, and not all of it waiting for the
// speech-recognition pack.
export const preparing = (summary: ItemSummary | undefined): boolean =>
  !!summary && (inHand(summary) > 0 || count(summary.running) > 0) && count(summary.ready) === 0;

// Nothing is done for the item until the speech-recognition pack is
// installed: what is wanted and not ready waits for it.
export const waitingForPack = (summary: ItemSummary | undefined): boolean =>
  !!summary &&
  count(summary.waiting_pack) > 0 &&
  count(summary.running) === 0 &&
  count(summary.ready) + count(summary.waiting_pack) >= count(summary.wanted);

// Lines are still being recognised: something is wanted (and not waiting
// for the pack) or running, and not all of it is transcribed.
export const transcribing = (summary: ItemSummary | undefined): boolean =>
  !!summary && count(summary.transcribed) < Math.max(inHand(summary), count(summary.running) > 0 ? 1 : 0);

export type ProgressText = { key: MessageKey; params?: MessageParams };

// The progress line of an item whose subtitles were asked for and are not
// all ready, or null. `waitsForSpeech`: the queue waits for the
// speech-recognition pack, so a track with nothing running and still to
// transcribe says that instead of transcribing.
export function subtitleProgress(
  summary: ItemSummary | undefined,
  failed: boolean,
  paused: boolean,
  waitsForSpeech = false,
): ProgressText | null {
  if (!summary || failed || !requested(summary)) return null;
  const wanted = count(summary.wanted);
  if (count(summary.ready) >= Math.max(1, wanted)) return null;
  if (paused) return { key: 'status.subtitlesPaused' };
  if (waitingForPack(summary) || (waitsForSpeech && count(summary.running) === 0 && count(summary.transcribed) < wanted))
    return { key: 'speech.waiting' };
  if (wanted === 0 || count(summary.transcribed) < wanted) return { key: 'subtitles.transcribing' };
  if (count(summary.lines_total) > 0)
    return { key: 'subtitles.translatingProgress', params: { done: count(summary.lines_done), total: count(summary.lines_total) } };
  return null;
}

export function useItemSubtitles(mediaId: number, spacedRefresh: boolean) {
  const client = useQueryClient();
  const summary = useSubtitleSummary({ media_id: mediaId }).data as ItemSummary | undefined;
  const queue = useSubtitleQueue().data;
  const paused = queue?.paused === true;
  const waitsForSpeech = queue?.waiting_for === 'speech_pack';
  const { failed, retry } = useAnalysisFailure(mediaId);
  const { status, targets, view } = useCaptionTargets(mediaId);
  const running = transcribing(summary) && !failed;
  const timeline = useTranscriptTimeline(mediaId, targets, running);
  useProgressRefresh(mediaId, spacedRefresh);

  // The last lines of a finished transcription arrive with one more read.
  const was = useRef({ mediaId, running });
  const key = targetsKey(targets);
  useEffect(() => {
    const last = was.current;
    was.current = { mediaId, running };
    if (last.mediaId === mediaId && last.running && !running)
      void client.invalidateQueries({ queryKey: queryKeys.transcript(mediaId, 'timeline', key) });
  }, [client, mediaId, running, key]);

  return {
    summary,
    paused,
    waitsForSpeech,
    failed,
    retry,
    status,
    targets,
    view,
    packInstalled: !!status && combinedPack(status).state === 'installed',
    timeline,
    sentences: timeline.data ?? [],
    requested: requested(summary),
    preparing: preparing(summary) && !failed,
    waitingForPack: waitingForPack(summary) && !failed,
    // Subtitles can be made: never asked for, and the lines have loaded.
    canStart: !!summary && !failed && !requested(summary) && timeline.isSuccess,
  };
}
