// The header's translate button: without picks it starts picking works;
// with picks it asks to send them to the front of the subtitle queue.
import { useState } from 'react';
import { pickStore, usePickStore, useViewStore, viewStore } from '../stores';
import { TranslateConfirm } from './TranslateConfirm';
import { useI18n } from '../i18n';

// Starts picking in the works view, with a note on what to do next.
export function startPicking(): void {
  viewStore.getState().setViewMode('work');
  const picks = pickStore.getState();
  picks.setMode(true);
  picks.setNote({ text: { key: 'header.selectHint' }, failed: [] });
}

export function HeaderTranslateButton({ libraryEmpty }: { libraryEmpty: boolean }) {
  const { t } = useI18n();
  const picks = usePickStore((state) => state.ids);
  const directory = useViewStore((state) => state.classIndex !== null || state.kind !== null || state.duplicates);
  const [asking, setAsking] = useState<readonly number[] | null>(null);
  const some = picks.length > 0;
  const outsideWorks = !some && directory;

  return (
    <>
      <button
        type="button"
        className="header-translate"
        disabled={libraryEmpty || outsideWorks}
        title={outsideWorks ? t('header.directory') : undefined}
        onClick={() => (some ? setAsking([...picks]) : startPicking())}
      >
        {some ? t('header.translateCount', { count: picks.length }) : t('header.translate')}
      </button>
      {asking ? <TranslateConfirm workIds={asking} onClose={() => setAsking(null)} /> : null}
    </>
  );
}
