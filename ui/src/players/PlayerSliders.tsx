// The sliders every player shows: the position (tenths of a second, up to
// the duration or 1 while it is unknown) and the volume group.
import { useI18n, type MessageKey } from '../i18n';
import type { Playback } from '../playback';
import { Icon } from '../icons';

export interface PositionSliderProps {
  label: string;
  position: number;
  duration: number;
  onSeek: (seconds: number) => void;
}

export function PositionSlider({ label, position, duration, onSeek }: PositionSliderProps) {
  const max = duration > 0 ? duration : 1;
  return (
    <input
      type="range"
      aria-label={label}
      min={0}
      max={max}
      step={0.1}
      value={Math.min(position, max)}
      onChange={(event) => onSeek(Number(event.currentTarget.value))}
    />
  );
}

export interface VolumeGroupProps {
  playback: Pick<Playback, 'volume' | 'setVolume' | 'toggleMute'>;
  label: MessageKey;
}

export function VolumeGroup({ playback, label }: VolumeGroupProps) {
  const { t } = useI18n();
  const muted = playback.volume === 0;
  return (
    <div className="player-volume" role="group" aria-label={t(label)}>
      <button type="button" aria-label={t(muted ? 'audio.unmute' : 'audio.mute')} onClick={playback.toggleMute}>
        <Icon name={muted ? 'mute' : 'volume'} />
      </button>
      <input
        type="range"
        aria-label={t(label)}
        min={0}
        max={1}
        step={0.02}
        value={playback.volume}
        onChange={(event) => playback.setVolume(Number(event.currentTarget.value))}
      />
    </div>
  );
}
