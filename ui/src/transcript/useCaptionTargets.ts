// The translation targets of the captions and the view they can show: the
// stored view while translation can show (the pack installed and
// translation on, or the user's own subtitles shown for a target), else
// the Japanese source only.
import { useMemo } from 'react';
import { useOwnSubtitlesShown } from '../ownSubtitles/useOwnSubtitlesShown';
import type { TranscriptView } from '../storage/keys';
import { useTranslationStatus, type TranslationStatus } from '../translation';
import { useTranscriptView } from './displaySettings';

const NO_TARGETS: readonly string[] = [];

export function statusTargets(status: TranslationStatus | undefined): readonly string[] {
  const targets = status?.targets;
  return Array.isArray(targets) ? targets.filter((code): code is string => typeof code === 'string' && code !== '') : NO_TARGETS;
}

export function translationCanShow(status: TranslationStatus | undefined): boolean {
  return !!status && status.pack?.state === 'installed' && !!status.enabled;
}

export interface CaptionTargets {
  status: TranslationStatus | undefined;
  targets: readonly string[];
  view: TranscriptView;
}

export function useCaptionTargets(mediaId: number | null): CaptionTargets {
  const status = useTranslationStatus().data;
  const rawTargets = statusTargets(status);
  const key = rawTargets.join('+');
  const targets = useMemo(() => rawTargets, [key]);
  const ownShown = useOwnSubtitlesShown(mediaId, targets);
  const [stored] = useTranscriptView();
  const view = translationCanShow(status) || ownShown ? stored : 'source';
  return { status, targets, view };
}
