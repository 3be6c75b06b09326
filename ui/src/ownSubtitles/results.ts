// What attaching a subtitle file answered, as the user reads it, and the
// rules the menu and the drop handler share.
import type { QueryClient } from '@tanstack/react-query';
import type { MessageLookup } from '../i18n';
import { errorCodes } from '../i18n/errors';
import { queryFamilies } from '../queryKeys';

export interface AttachResult {
  media_id: number;
  track: string;
  language: string;
  applied: number;
  unmatched: number;
}

export const FALLBACK_LANGUAGE = 'ko';
const SUBTITLE_FILE = /\.(srt|vtt|lrc)$/i;
const ERROR_CODES = ['SUBTITLE_NO_TRACK', 'SUBTITLE_AMBIGUOUS', 'SUBTITLE_NO_TRANSCRIPT', 'SUBTITLE_EMPTY'] as const;

export const isSubtitlePath = (path: unknown): path is string => typeof path === 'string' && SUBTITLE_FILE.test(path);

export function isAttachResult(value: unknown): value is AttachResult {
  return value !== null && typeof value === 'object' && typeof (value as AttachResult).language === 'string';
}

export function doneText(t: MessageLookup, result: AttachResult): string {
  const applied = Number(result.applied) || 0;
  const unmatched = Number(result.unmatched) || 0;
  const done = t('own.done', { track: String(result.track ?? ''), count: applied });
  return unmatched > 0 ? done + t('own.unmatched', { count: unmatched }) : done;
}

export function attachErrorText(t: MessageLookup, error: unknown): string {
  const codes = errorCodes(error);
  const code = ERROR_CODES.find((candidate) => codes.includes(candidate));
  return code ? t(`own.err.${code}`) : t('own.err.other');
}

// The menu's language: the user's choice while it is a target, else the
// first target, else Korean.
export function menuLanguage(choice: string | null, targets: readonly string[]): string {
  if (choice !== null && targets.includes(choice)) return choice;
  return targets[0] ?? FALLBACK_LANGUAGE;
}

// Everything that shows subtitle lines after own subtitles changed.
export function refreshOwnSubtitleViews(client: QueryClient): Promise<unknown> {
  return Promise.all(
    [queryFamilies.transcript, queryFamilies.studio, queryFamilies.subtitleSummary, queryFamilies.lineSearch].map(
      (queryKey) => client.invalidateQueries({ queryKey }),
    ),
  );
}
