// One work's subtitle state in the viewer: done, in progress (with pause
// and stop), or a button to make them. Failures pass quietly: the next
// poll shows the true state.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { SpeechPackWait } from './SpeechPackWait';
import { queryFamilies } from '../queryKeys';
import { useSubtitleQueue, useSubtitleSummary } from './queries';
import { Icon } from '../icons';

const AFTER_WORK_ACTION = [
  queryFamilies.subtitleSummary,
  queryFamilies.works,
  queryFamilies.trackSubs,
  queryFamilies.subtitleQueue,
] as const;

export function WorkSubtitleState({ workId }: { workId: number }) {
  const { t } = useI18n();
  const client = useQueryClient();
  const { data: summary } = useSubtitleSummary({ work_id: workId });
  const { data: queue } = useSubtitleQueue();
  const [working, setWorking] = useState(false);
  const running = useRef(false);

  const run = async (action: () => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    setWorking(true);
    try {
      await action();
    } catch {
      // shown by the next poll
    }
    running.current = false;
    setWorking(false);
    await Promise.all(AFTER_WORK_ACTION.map((queryKey) => client.invalidateQueries({ queryKey })));
  };

  if (!summary || !(summary.tracks > 0)) return null;
  if (summary.ready >= summary.tracks) {
    return (
      <span className="work-subtitles is-done">
        <Icon name="check" /> {summary.ready}/{summary.tracks}
      </span>
    );
  }
  const paused = !!queue?.paused;
  if (summary.running > 0 || summary.wanted > summary.ready) {
    // Nothing running and tracks still to transcribe, with no recogniser:
    // they wait for the speech-recognition pack.
    const waitsForSpeech =
      !paused && queue?.waiting_for === 'speech_pack' && summary.running === 0 && summary.transcribed < summary.wanted;
    const state = waitsForSpeech ? (
      <SpeechPackWait short />
    ) : paused
      ? t('status.subtitlesPaused')
      : summary.running > 0 || summary.transcribed < summary.wanted
        ? t('subtitles.transcribing')
        : t('subtitles.translatingShort');
    return (
      <span className="work-subtitles is-busy">
        <span aria-hidden="true" className={paused || waitsForSpeech ? 'sign-paused' : 'spinner'} />
        {t('subtitles.summary', { ready: summary.ready, tracks: summary.tracks })}
        {' · '}
        {state}
        {paused ? (
          <button type="button" disabled={working} onClick={() => void run(() => coreApi.setSubtitlesPaused(false))}>
            {t('subtitles.resume')}
          </button>
        ) : null}
        <button
          type="button"
          disabled={working}
          onClick={() => void run(() => coreApi.cancelPrepare({ work_id: workId }))}
        >
          {t('subtitles.stop')}
        </button>
      </span>
    );
  }
  return (
    <button
      type="button"
      className="work-subtitles-make"
      disabled={working}
      onClick={() => void run(() => coreApi.prepareSubtitles({ work_id: workId }))}
    >
      {t('subtitles.make')}
    </button>
  );
}
