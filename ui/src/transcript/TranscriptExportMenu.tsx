// Saves an item's subtitles as a file (SubRip, WebVTT or plain text) in the
// languages shown and with the item's sync offset.
import { useEffect, useRef, useState } from 'react';
import { useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { pathBaseName } from '../text';

export const EXPORT_STATUS_MS = 4_000;
const FORMATS = ['srt', 'vtt', 'txt'] as const;

export interface TranscriptExportMenuProps {
  mediaId: number;
  langs: readonly string[];
  offsetMs: number;
  blockReason?: MessageValue;
}

export function TranscriptExportMenu({ mediaId, langs, offsetMs, blockReason = null }: TranscriptExportMenuProps) {
  const { t, msg } = useI18n();
  const label = { srt: t('export.srt'), vtt: t('export.vtt'), txt: t('export.txt') };
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState<MessageValue>(null);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const current = useRef(mediaId);
  current.current = mediaId;

  const show = (value: MessageValue) => {
    clearTimeout(clearTimer.current);
    setStatus(value);
    clearTimer.current = setTimeout(() => setStatus(null), EXPORT_STATUS_MS);
  };

  useEffect(() => {
    setStatus(null);
    return () => clearTimeout(clearTimer.current);
  }, [mediaId]);

  const run = async (format: string) => {
    if (running) return;
    setRunning(true);
    const forMedia = mediaId;
    try {
      const path = await coreApi.exportTranscript(mediaId, format, [...langs], offsetMs);
      if (current.current === forMedia && typeof path === 'string' && path !== '')
        show({ key: 'export.saved', params: { path: pathBaseName(path) } });
    } catch {
      if (current.current === forMedia) show({ key: 'export.failed' });
    } finally {
      setRunning(false);
    }
  };

  const blocked = !!blockReason || running;
  return (
    <div className="transcript-export" role="group" aria-label={t('export.label')}>
      {FORMATS.map((format) => (
        <button key={format} type="button" disabled={blocked} onClick={() => void run(format)}>
          {label[format]}
        </button>
      ))}
      {blockReason ? <p className="export-reason">{msg(blockReason)}</p> : null}
      {status ? (
        <p className="export-status" role="status">
          {msg(status)}
        </p>
      ) : null}
    </div>
  );
}
