// What a player says in place of, or above, an item's lines: the pack card
// while translation cannot run, a failed analysis with its retry, the offer
// to make subtitles, and (in the audio player's fuller form) why no lines
// show yet.
import { useI18n } from '../i18n';
import { MakeSubtitlesButton, useSubtitleFilesBeside } from '../transcript';
import { PackCard } from '../translation';
import type { useItemSubtitles } from './useItemSubtitles';

export interface TranscriptNoticeProps {
  item: ReturnType<typeof useItemSubtitles>;
  mediaId: number;
  workId: number | null;
  canMake: boolean;
  // The fuller form: the runtime note and the waiting, error, loading and
  // empty texts when there are no lines.
  full: boolean;
  className: string;
  label?: string;
}

export function TranscriptNotice({ item, mediaId, workId, canMake, full, className, label }: TranscriptNoticeProps) {
  const { t } = useI18n();
  const { status, packInstalled, failed, sentences, timeline } = item;
  // Subtitle files beside a track without lines are read once its
  // subtitles are made: say so rather than "no subtitles".
  const filesBeside = useSubtitleFilesBeside(mediaId, !failed && sentences.length === 0 && (canMake || full));

  const pack =
    status && !packInstalled ? (
      <PackCard compact />
    ) : full && status && packInstalled && !status.runtime_ready ? (
      <p className="transcript-note" role="alert">
        {t('translation.noRuntime')}
      </p>
    ) : null;

  let body = null;
  if (failed) {
    body = (
      <>
        <p className="transcript-note">{t('transcript.failed')}</p>
        <button type="button" onClick={() => void item.retry()}>
          {t('status.retry')}
        </button>
      </>
    );
  } else if (sentences.length === 0 && canMake) {
    body = (
      <>
        <p className="transcript-note">{filesBeside ? t('speech.filesFound') : t('ai.hint')}</p>
        <MakeSubtitlesButton mediaId={mediaId} workId={workId} preparing={false} />
      </>
    );
  } else if (sentences.length === 0 && full) {
    const text = item.preparing
      ? t(item.paused ? 'status.subtitlesPaused' : 'subtitles.preparing')
      : item.waitingForPack
        ? t('speech.waiting')
        : timeline.isError
          ? t('transcript.error')
          : timeline.isPending
            ? t('common.loading')
            : filesBeside
              ? t('speech.filesFound')
              : t('transcript.empty');
    body = <p className="transcript-note">{text}</p>;
  }

  if (!pack && !body) return null;
  return (
    <section className={className} aria-label={label}>
      {pack}
      {body}
    </section>
  );
}
