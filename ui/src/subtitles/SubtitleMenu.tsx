// The subtitle menu in the header: a button with the queue's state and a
// drop-down with the queue, its controls, the speed and the pack row.
import { useEffect, useRef, useState } from 'react';
import { useI18n, type MessageKey } from '../i18n';
import { PackRow } from '../translation';
import { useSubtitleQueue, waitsForSpeechPack } from './queries';
import { queueCount } from './queue';
import { QueuePanel } from './QueuePanel';
import { clearQueueError } from './queueChanges';
import { useSubtitleMenuStore } from './subtitleMenuStore';
import './subtitles.css';

// How long the header keeps its last label after the queue empties.
export const HEADER_LINGER_MS = 3_000;

interface HeaderLabel {
  key: MessageKey;
  count: number;
  paused: boolean;
}

export function SubtitleMenu({ hideTrigger = false }: { hideTrigger?: boolean }) {
  const { t } = useI18n();
  const open = useSubtitleMenuStore((state) => state.open);
  const setOpen = useSubtitleMenuStore((state) => state.setOpen);
  const rootRef = useRef<HTMLDivElement>(null);
  const { data: queue } = useSubtitleQueue(undefined, open);

  const count = queueCount(queue);
  // Nothing runs and the queue waits for the speech-recognition pack: the
  // works wait, none is being made.
  const waitsForPack = waitsForSpeechPack(queue);
  const paused = !!queue?.paused || waitsForPack;
  const label: HeaderLabel | null =
    count > 0
      ? {
          key: queue?.paused ? 'subtitles.headerPaused' : waitsForPack ? 'speech.waiting' : 'subtitles.headerRunning',
          count,
          paused,
        }
      : null;
  const labelId = label ? `${label.key}:${label.count}` : '';
  const [lingering, setLingering] = useState<HeaderLabel | null>(null);
  useEffect(() => {
    if (label) {
      setLingering(label);
      return;
    }
    const timer = setTimeout(() => setLingering(null), HEADER_LINGER_MS);
    return () => clearTimeout(timer);
    // The label's identity is its text and count.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [labelId]);
  const shown = label ?? lingering;

  const close = () => {
    clearQueueError();
    setOpen(false);
  };

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (rootRef.current && event.target instanceof Node && rootRef.current.contains(event.target)) return;
      close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('keydown', onKey);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  return (
    <div className="subtitle-menu" ref={rootRef}>
      {hideTrigger ? null : (
        <button
          type="button"
          className="subtitle-menu-trigger"
          aria-expanded={open}
          aria-haspopup="true"
          onClick={() => (open ? close() : setOpen(true))}
        >
          <span
            aria-hidden="true"
            className={shown ? (shown.paused ? 'sign-paused' : 'spinner') : 'sign-captions'}
          />
          <span className="subtitle-menu-label">
            {shown ? t(shown.key, { count: shown.count }) : t('subtitles.menu')}
          </span>
          {shown ? <span className="subtitle-menu-count">{shown.count}</span> : null}
        </button>
      )}
      {open ? (
        <div className="subtitle-menu-panel" role="dialog" aria-label={t('queue.title')}>
          <QueuePanel onClose={close} packRow={<PackRow onNavigate={close} />} />
        </div>
      ) : null}
    </div>
  );
}
