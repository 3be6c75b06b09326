// The clickable waveform of the audio player: every bar drawn in grey and
// again in the accent colour, the latter clipped to the played share.
import { useId } from 'react';
import { useI18n } from '../i18n';
import { PositionSlider } from './PlayerSliders';
import { BAR_RADIUS, BAR_STEP, BAR_WIDTH, WAVE_HEIGHT, playedShare, waveformBars } from './waveformBars';

export interface WaveformViewProps {
  peaks: readonly number[] | null | undefined;
  failed: boolean;
  // The waveform is still being read or drawn: flat bars stand in.
  pending?: boolean;
  position: number;
  duration: number;
  onSeek: (seconds: number) => void;
}

export function WaveformView({ peaks, failed, pending = false, position, duration, onSeek }: WaveformViewProps) {
  const { t } = useI18n();
  const clip = useId();
  const bars = waveformBars(peaks);
  const width = BAR_STEP * bars.length;
  const played = playedShare(position, duration);
  const draw = (fill: string) =>
    bars.map((bar) => (
      <rect key={bar.x} x={bar.x} y={bar.y} width={BAR_WIDTH} height={bar.height} rx={BAR_RADIUS} fill={fill} />
    ));

  return (
    <div className="waveform" role="group" aria-label={t('audio.waveform')}>
      {failed ? (
        <p className="waveform-error">{t('audio.waveformError')}</p>
      ) : pending ? (
        <p className="waveform-pending">{t('audio.waveformPending')}</p>
      ) : null}
      <svg
        viewBox={`0 0 ${width} ${WAVE_HEIGHT}`}
        preserveAspectRatio="none"
        aria-hidden="true"
        onClick={(event) => {
          const box = event.currentTarget.getBoundingClientRect();
          if (!(box.width > 0) || !(duration > 0)) return;
          const f = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
          onSeek(f * duration);
        }}
      >
        <defs>
          <clipPath id={clip}>
            <rect x={0} y={0} width={width * played} height={WAVE_HEIGHT} />
          </clipPath>
        </defs>
        <g>{draw("#d4d8d6")}</g>
        <g clipPath={`url(#${clip})`}>{draw('var(--accent)')}</g>
      </svg>
      <PositionSlider label={t('audio.position')} position={position} duration={duration} onSeek={onSeek} />
    </div>
  );
}
