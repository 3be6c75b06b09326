// The speed and sleep-timer pop-overs the audio and video players share.
import { useState } from 'react';
import { useI18n } from '../i18n';
import { SLEEP_CHOICES_MIN, type Playback } from '../playback';
import { PLAYER_RATES } from '../storage/keys';
import { checkedSleepChoice, sleepRemaining } from './sleepChoice';
import { Icon } from '../icons';

export interface PlayerExtrasProps {
  playback: Pick<Playback, 'rate' | 'setRate' | 'sleepRemainingMs' | 'setSleep'>;
  compact?: boolean;
}

export function PlayerExtras({ playback, compact = false }: PlayerExtrasProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState<'rate' | 'sleep' | null>(null);
  const toggle = (which: 'rate' | 'sleep') => setOpen((now) => (now === which ? null : which));
  const remaining = playback.sleepRemainingMs;
  const checked = checkedSleepChoice(remaining);
  const left = remaining === null ? null : sleepRemaining(remaining);
  const leftText =
    left === null ? t('extras.sleep') : t(left.unit === 'minutes' ? 'extras.minutes' : 'extras.seconds', { count: left.count });

  return (
    <div className={compact ? 'player-extras compact' : 'player-extras'}>
      <div className="player-extra">
        <button
          type="button"
          aria-label={t('extras.rate')}
          aria-expanded={open === 'rate'}
          onClick={() => toggle('rate')}
        >
          {compact ? null : <Icon name="speed" />}
          {playback.rate}×
        </button>
        {open === 'rate' ? (
          <div role="radiogroup" aria-label={t('extras.rate')} className="player-popover">
            {PLAYER_RATES.map((rate) => (
              <label key={rate}>
                <input
                  type="radio"
                  name="player-rate"
                  checked={playback.rate === rate}
                  onChange={() => playback.setRate(rate)}
                />
                {rate}×
              </label>
            ))}
          </div>
        ) : null}
      </div>
      <div className="player-extra">
        <button
          type="button"
          aria-label={t('extras.sleep')}
          aria-pressed={remaining !== null}
          aria-expanded={open === 'sleep'}
          onClick={() => toggle('sleep')}
        >
          {leftText}
        </button>
        {open === 'sleep' ? (
          <div role="radiogroup" aria-label={t('extras.sleep')} className="player-popover">
            <label>
              <input type="radio" name="player-sleep" checked={checked === null} onChange={() => playback.setSleep(null)} />
              {t('extras.off')}
            </label>
            {SLEEP_CHOICES_MIN.map((minutes) => (
              <label key={minutes}>
                <input
                  type="radio"
                  name="player-sleep"
                  checked={checked === minutes}
                  onChange={() => playback.setSleep(minutes)}
                />
                {t('extras.minutes', { count: minutes })}
              </label>
            ))}
          </div>
        ) : null}
      </div>
    </div>
  );
}
