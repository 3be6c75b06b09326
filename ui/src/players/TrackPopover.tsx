// The work's tracks in a pop-over, each with its subtitle state; choosing
// one plays it. Shown only for works of two or more tracks.
import { useState } from 'react';
import type { TrackSubtitleState } from '../ipc/api';
import { useI18n } from '../i18n';
import { repairText } from '../text';

export interface TrackRow {
  id: number;
  title?: string | null;
  track_number?: number | null;
  disc_number?: number | null;
  // The variant folder the copy sits in ("wav", "mp3 / SEなし"), when the
  // work keeps its tracks in several.
  variant?: string | null;
}

// Whether the rows span two or more discs (a missing disc counts as 1):
// only then does a row name its disc.
export function spansDiscs(tracks: readonly TrackRow[]): boolean {
  const discs = new Set(tracks.map((track) => track.disc_number ?? 1));
  return discs.size > 1;
}

// The row's variant folder, when it has one.
export function trackVariant(track: TrackRow): string | null {
  return typeof track.variant === 'string' && track.variant !== '' ? track.variant : null;
}

export interface TrackPopoverProps {
  tracks: readonly TrackRow[];
  states?: ReadonlyMap<unknown, TrackSubtitleState>;
  currentId: number;
  onSelect: (id: number) => void;
}

// The two-digit track number, or the row's position when it has none.
export function trackNumberText(track: TrackRow, index: number): string {
  const number = typeof track.track_number === 'number' && track.track_number > 0 ? track.track_number : index + 1;
  return String(number).padStart(2, '0');
}

type StateKey = 'subtitles.trackReady' | 'transcript.failed' | 'subtitles.trackPreparing';

function stateKey(state: TrackSubtitleState | undefined): StateKey | null {
  const value = state?.state;
  if (value === undefined || value === null || value === 'none') return null;
  if (value === 'ready') return 'subtitles.trackReady';
  if (value === 'failed') return 'transcript.failed';
  return 'subtitles.trackPreparing';
}

export function TrackPopover({ tracks, states, currentId, onSelect }: TrackPopoverProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  if (tracks.length < 2) return null;
  const discs = spansDiscs(tracks);
  return (
    <div className="track-popover">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t('viewer.tracksButton')}
      </button>
      {open ? (
        <ul className="player-popover" aria-label={t('viewer.tracksButton')}>
          {tracks.map((track, index) => {
            const key = stateKey(states?.get(track.id));
            return (
              <li key={track.id} className={track.id === currentId ? 'current' : undefined}>
                <button
                  type="button"
                  aria-current={track.id === currentId ? 'true' : undefined}
                  onClick={() => {
                    setOpen(false);
                    onSelect(track.id);
                  }}
                >
                  {discs ? <span className="track-disc">{t('audio.disc', { disc: track.disc_number ?? 1 })}</span> : null}
                  <span className="track-number">{trackNumberText(track, index)}</span>
                  <span className="track-title">{repairText(track.title ?? '')}</span>
                  {trackVariant(track) ? <span className="track-variant">{trackVariant(track)}</span> : null}
                  {key ? <span className="track-state">{t(key)}</span> : null}
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}
