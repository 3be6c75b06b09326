// Attaches subtitle files dropped anywhere on the window and reports the
// outcome in a toast that stays 7 s after its last change. Mounted once by
// the application shell.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../i18n';
import { onWindowDragDrop, Subscriptions } from '../ipc/events';
import { statusTargets } from '../transcript/useCaptionTargets';
import { useTranslationStatus } from '../translation';
import { attachDroppedSubtitles } from './dropAttach';
import { refreshOwnSubtitleViews } from './results';

export const TOAST_MS = 7_000;

export function OwnSubtitleDropToast() {
  const client = useQueryClient();
  const { t } = useI18n();
  const status = useTranslationStatus().data;
  const [texts, setTexts] = useState<string[]>([]);
  const latest = useRef({ t, targets: statusTargets(status) });
  latest.current = { t, targets: statusTargets(status) };
  const hideTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let gone = false;
    const show = (next: string[]) => {
      if (gone) return;
      setTexts(next);
      clearTimeout(hideTimer.current);
      hideTimer.current = setTimeout(() => setTexts([]), TOAST_MS);
    };
    const subscriptions = new Subscriptions();
    subscriptions.add(onWindowDragDrop((event) => {
      if (event?.type !== 'drop' || !Array.isArray(event.paths)) return;
      const { t: translate, targets } = latest.current;
      void attachDroppedSubtitles(event.paths, targets, translate).then(async (result) => {
        if (result === null) return;
        await refreshOwnSubtitleViews(client);
        show(result);
      });
    }));
    return () => {
      gone = true;
      clearTimeout(hideTimer.current);
      subscriptions.dispose();
    };
  }, [client]);

  if (texts.length === 0) return null;
  return (
    <div className="own-subtitle-toast" role="status">
      {texts.map((text, index) => (
        <p key={index}>{text}</p>
      ))}
    </div>
  );
}
