// The subtitle state of one track row of the viewer's track list.
import { useI18n } from '../i18n';
import type { TrackSubtitleState } from '../ipc/api';
import { Icon } from '../icons';

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function TrackSubtitleChip({ state, paused }: { state: TrackSubtitleState | undefined; paused: boolean }) {
  const { t } = useI18n();
  const name = typeof state?.state === 'string' ? state.state : null;
  if (name === null || name === 'none') return null;
  if (name === 'ready')
    return (
      <span className="track-chip is-ready" title={t('subtitles.trackReady')} aria-label={t('subtitles.trackReady')}>
        <Icon name="check" />
      </span>
    );
  if (name === 'failed')
    return (
      <span className="track-chip is-failed" title={t('transcript.failed')} aria-label={t('transcript.failed')}>
        !
      </span>
    );
  // Nothing works on it until the speech-recognition pack is installed: no
  // spinner.
  if (name === 'waiting_pack')
    return (
      <span className="track-chip is-waiting" title={t('speech.waiting')} aria-label={t('speech.waiting')}>
        <span className="sign-paused" aria-hidden="true" />
      </span>
    );
  if (paused)
    return (
      <span className="track-chip is-paused" aria-label={t('status.subtitlesPaused')}>
        <span className="sign-paused" aria-hidden="true" />
      </span>
    );
  let label: string;
  if (name === 'transcribing') label = t('subtitles.transcribing');
  else if (name === 'translating' && state?.total !== undefined && state?.total !== null)
    label = t('subtitles.translatingProgress', { done: count(state.done), total: count(state.total) });
  else if (name === 'translating') label = t('subtitles.translatingShort');
  else label = t('subtitles.trackPreparing');
  return (
    <span className="track-chip is-busy" aria-label={label} title={label}>
      <span className="spinner" aria-hidden="true" />
    </span>
  );
}
