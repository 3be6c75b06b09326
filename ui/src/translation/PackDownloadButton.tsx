// A pack download button. A download that stopped part-way resumes at
// once; a fresh one first asks before the size leaves the internet.
import { useState } from 'react';
import { useI18n } from '../i18n';
import { formatBytes } from '../text';
import type { CombinedPack } from './packs';

export interface PackDownloadButtonProps {
  pack: CombinedPack;
  label: string;
  onDownload(): void;
  disabled?: boolean;
}

export function PackDownloadButton({ pack, label, onDownload, disabled }: PackDownloadButtonProps) {
  const { t } = useI18n();
  const [asking, setAsking] = useState(false);
  if (asking) {
    return (
      <span className="pack-ask" role="group">
        <span>{t('pack.cardAsk', { size: formatBytes(pack.total_bytes) })}</span>
        <button
          type="button"
          className="pack-ask-yes"
          disabled={disabled}
          onClick={() => {
            setAsking(false);
            onDownload();
          }}
        >
          {t('pack.cardAskYes')}
        </button>
        <button type="button" onClick={() => setAsking(false)}>
          {t('queue.cancelAsk')}
        </button>
      </span>
    );
  }
  return (
    <button
      type="button"
      className="pack-download"
      disabled={disabled}
      onClick={() => (pack.resumable ? onDownload() : setAsking(true))}
    >
      {label}
    </button>
  );
}
