// Asks for an item's subtitles first (and its work's after it), or shows
// how far making them has come.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import {
  refreshQueueFamilies,
  SpeechPackWait,
  useSubtitleQueue,
  useSubtitleSummary,
  type SubtitleSummary,
} from '../subtitles';

export interface MakeSubtitlesButtonProps {
  mediaId: number;
  workId: number | null;
  preparing: boolean;
  onStarted?: () => void;
}

type Progress = SubtitleSummary & { lines_done?: number; lines_total?: number };

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function MakeSubtitlesButton({ mediaId, workId, preparing, onStarted }: MakeSubtitlesButtonProps) {
  const { t } = useI18n();
  const client = useQueryClient();
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const summary = useSubtitleSummary({ media_id: mediaId }, preparing).data as Progress | undefined;
  const queue = useSubtitleQueue(undefined, false, preparing).data;
  const paused = queue?.paused === true;

  if (preparing) {
    if (paused) return <p className="make-subtitles-progress">{t('status.subtitlesPaused')}</p>;
    // Nothing running, still to transcribe, and no recogniser set up.
    if (
      queue?.waiting_for === 'speech_pack' &&
      summary &&
      count(summary.running) === 0 &&
      count(summary.transcribed) < count(summary.wanted)
    )
      return (
        <p className="make-subtitles-progress">
          <SpeechPackWait short />
        </p>
      );
    let text = t('ai.making');
    if (summary && (count(summary.running) > 0 || count(summary.transcribed) < count(summary.wanted)))
      text = t('subtitles.transcribing');
    else if (summary && count(summary.lines_total) > 0)
      text = t('subtitles.translatingProgress', { done: count(summary.lines_done), total: count(summary.lines_total) });
    return (
      <p className="make-subtitles-progress" role="status">
        <span className="spinner" aria-hidden="true" />
        {text}
      </p>
    );
  }

  const start = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    // Failures are not shown here: the refreshed states below tell.
    await Promise.resolve()
      .then(() => coreApi.prioritizeTranslation(mediaId))
      .catch(() => {});
    if (workId !== null)
      await Promise.resolve()
        .then(() => coreApi.prepareSubtitles({ work_id: workId }))
        .catch(() => {});
    await refreshQueueFamilies(client);
    running.current = false;
    setBusy(false);
    onStarted?.();
  };

  return (
    <button type="button" className="make-subtitles" aria-label={t('ai.startBig')} disabled={busy} onClick={() => void start()}>
      {t('ai.startShort')}
    </button>
  );
}
