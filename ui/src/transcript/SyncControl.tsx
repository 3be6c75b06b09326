// Shifts an item's subtitles against its sound in half-second steps. The
// change shows at once in the cached lists and detail, then is stored.
import { useQueryClient } from '@tanstack/react-query';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { patchMediaCaches } from '../playback';

export const OFFSET_STEP_MS = 500;
export const OFFSET_LIMIT_MS = 30_000;

// "+1.5s", "−0.5s", "0.0s".
export function offsetText(offsetMs: number): string {
  const sign = offsetMs > 0 ? '+' : offsetMs < 0 ? '\u2212' : '';
  return `${sign}${(Math.abs(offsetMs) / 1000).toFixed(1)}s`;
}

export interface SyncControlProps {
  mediaId: number;
  offsetMs: number;
}

export function SyncControl({ mediaId, offsetMs }: SyncControlProps) {
  const { t } = useI18n();
  const client = useQueryClient();
  const apply = (next: number) => {
    if (!Number.isFinite(next) || next < -OFFSET_LIMIT_MS || next > OFFSET_LIMIT_MS) return;
    patchMediaCaches(client, mediaId, { subtitle_offset_ms: next });
    try {
      // A failed change keeps the shown value until the lists refresh.
      coreApi.setSubtitleOffset(mediaId, next).catch(() => {});
    } catch {
      // as above
    }
  };
  return (
    <div className="sync-control" role="group" aria-label={t('sync.label')}>
      <span className="sync-label">{t('sync.label')}</span>
      <button type="button" title={t('sync.earlier')} aria-label={t('sync.earlier')} onClick={() => apply(offsetMs - OFFSET_STEP_MS)}>
        {'\u22120.5s'}
      </button>
      <button type="button" title={t('sync.reset')} aria-label={t('sync.reset')} onClick={() => apply(0)}>
        {offsetText(offsetMs)}
      </button>
      <button type="button" title={t('sync.later')} aria-label={t('sync.later')} onClick={() => apply(offsetMs + OFFSET_STEP_MS)}>
        +0.5s
      </button>
    </div>
  );
}
