// The transcript of one media item as the players show it: every sentence,
// sorted, and the display cues derived from them.
import { useQuery } from '@tanstack/react-query';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';

export type Translations = Record<string, string | null | undefined>;

export interface TranscriptCue {
  display_start_ms: number;
  display_end_ms: number;
  text: string;
  translations?: Translations | null;
}

export interface TranscriptSentence {
  id: number;
  start_ms: number;
  end_ms: number;
  display_start_ms: number;
  display_end_ms: number;
  text: string;
  translations?: Translations | null;
  cues?: TranscriptCue[] | null;
}

// A sentence as shown at one time: its own display times, or one of its
// cues with the cue's times, text and translations.
export interface DisplayCue extends TranscriptSentence {
  translations: Translations;
  part: number;
}

export interface TranscriptPage {
  items: TranscriptSentence[];
  next_cursor: unknown;
  // A first page without lines: the track's own subtitle files lie beside it.
  subtitle_files?: boolean;
}

export const PAGE_LINES = 64;
export const MAX_TIMELINE_PAGES = 1000;
export const TRANSCRIBING_POLL_MS = 1_500;

export const targetsKey = (targets: readonly string[]): string => targets.join('+');

export function sortSentences(sentences: TranscriptSentence[]): TranscriptSentence[] {
  return sentences.sort((a, b) => a.start_ms - b.start_ms || a.id - b.id);
}

export async function fetchTimeline(mediaId: number, targets: string[]): Promise<TranscriptSentence[]> {
  const sentences: TranscriptSentence[] = [];
  let cursor: unknown = null;
  for (let page = 0; page < MAX_TIMELINE_PAGES; page++) {
    const answer = await coreApi.transcript(mediaId, cursor, null, targets);
    if (Array.isArray(answer?.items)) sentences.push(...answer.items);
    cursor = answer?.next_cursor ?? null;
    if (cursor === null) break;
  }
  return sortSentences(sentences);
}

export function useTranscriptTimeline(mediaId: number | null, targets: readonly string[], transcribing: boolean) {
  const key = targetsKey(targets);
  return useQuery({
    queryKey: queryKeys.transcript(mediaId ?? 0, 'timeline', key),
    queryFn: () => fetchTimeline(mediaId!, key === '' ? [] : key.split('+')),
    enabled: mediaId !== null,
    gcTime: 0,
    refetchInterval: transcribing ? TRANSCRIBING_POLL_MS : false,
  });
}

export function displayCues(sentences: readonly TranscriptSentence[]): DisplayCue[] {
  const cues: DisplayCue[] = [];
  for (const sentence of sentences) {
    if (Array.isArray(sentence.cues) && sentence.cues.length > 0) {
      sentence.cues.forEach((cue, part) =>
        cues.push({
          ...sentence,
          display_start_ms: cue.display_start_ms,
          display_end_ms: cue.display_end_ms,
          text: cue.text,
          translations: cue.translations ?? {},
          part,
        }),
      );
    } else {
      cues.push({ ...sentence, translations: sentence.translations ?? {}, part: 0 });
    }
  }
  return cues;
}

// The index of the last entry whose key is at most `position` (−1: none);
// the list is sorted by that key.
export function lastAtOrBefore<T>(list: readonly T[], key: (item: T) => number, position: number): number {
  let low = 0;
  let high = list.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (key(list[middle]) <= position) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}
