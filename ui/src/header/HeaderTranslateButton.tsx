// The header's translate button: without picks it starts picking works;
// with picks it asks to send them to the front of the subtitle queue.
import { useState } from 'react';
import { useHeaderWords } from '../i18n/headerWords';
import { pickStore, usePickStore, useViewStore, viewStore } from '../stores';
import { TranslateConfirm } from './TranslateConfirm';

// Starts picking in the works view, with a note on what to do next.
export function startPicking(): void {
  viewStore.getState().setViewMode('work');
  const picks = pickStore.getState();
  picks.setMode(true);
  picks.setNote({ text: { header: 'selectHint' }, failed: [] });
}

export function HeaderTranslateButton({ libraryEmpty }: { libraryEmpty: boolean }) {
  const h = useHeaderWords();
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
        title={outsideWorks ? h('directory') : undefined}
        onClick={() => (some ? setAsking([...picks]) : startPicking())}
      >
        {some ? h('translateCount', { count: picks.length }) : h('translate')}
      </button>
      {asking ? <TranslateConfirm workIds={asking} onClose={() => setAsking(null)} /> : null}
    </>
  );
}
