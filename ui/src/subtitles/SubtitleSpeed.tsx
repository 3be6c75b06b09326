// The processing speed of background subtitle work, with a hint that says
// when the machine holds it lower (battery or heat).
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { useSubtitlePace } from './queries';
import type { SubtitlePace, SubtitleSpeedMode } from './queue';

const SPEEDS: readonly SubtitleSpeedMode[] = ['max', 'normal', 'quiet'];
const SPEED_LABEL = {
  max: 'subtitles.speed.max',
  normal: 'subtitles.speed.normal',
  quiet: 'subtitles.speed.quiet',
} as const;
const SPEED_HINT = {
  max: 'subtitles.speedHint.max',
  normal: 'subtitles.speedHint.normal',
  quiet: 'subtitles.speedHint.quiet',
} as const;

export function speedHintKey(pace: SubtitlePace | undefined, chosen: SubtitleSpeedMode | null) {
  if (pace?.reason === 'power') return 'subtitles.clampedPower' as const;
  if (pace?.reason === 'heat') return 'subtitles.clampedHeat' as const;
  const speed = chosen ?? pace?.speed;
  return speed && speed in SPEED_HINT ? SPEED_HINT[speed] : null;
}

export function SubtitleSpeed() {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const { data: pace } = useSubtitlePace();
  const [chosen, setChosen] = useState<SubtitleSpeedMode | null>(null);
  const [error, setError] = useState<MessageValue>(null);
  const sending = useRef(false);

  const choose = async (speed: SubtitleSpeedMode) => {
    if (sending.current) return;
    sending.current = true;
    setChosen(speed);
    setError(null);
    await client.cancelQueries({ queryKey: queryKeys.subtitlePace() });
    try {
      const answer = await coreApi.setSubtitlePace({ speed });
      client.setQueryData(queryKeys.subtitlePace(), answer);
    } catch (failure) {
      setError(errorText(failure));
    }
    sending.current = false;
    setChosen(null);
    await Promise.all(
      [queryFamilies.subtitlePace, queryFamilies.subtitleSummary, queryFamilies.transcriptProgress].map((queryKey) =>
        client.invalidateQueries({ queryKey }),
      ),
    );
  };

  const shown = chosen ?? pace?.speed ?? null;
  const hint = speedHintKey(pace, chosen);
  return (
    <div className="subtitle-speed">
      <div role="radiogroup" aria-label={t('queue.speed')} className="subtitle-speed-options">
        {SPEEDS.map((speed) => (
          <label key={speed}>
            <input
              type="radio"
              name="subtitle-speed"
              value={speed}
              checked={shown === speed}
              disabled={!pace}
              onChange={() => void choose(speed)}
            />
            {t(SPEED_LABEL[speed])}
          </label>
        ))}
      </div>
      {hint ? <p className="subtitle-speed-hint">{t(hint)}</p> : null}
      {error ? <p className="pack-error">{msg(error)}</p> : null}
    </div>
  );
}
