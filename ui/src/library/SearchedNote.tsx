// The note of an empty list. The search typed on one page still narrows the
// next, so a list that a search narrows names that search beside the note,
// with the button that clears it, on every page alike.
import { useI18n } from '../i18n';
import { viewStore } from '../stores';
import { GridNote } from './gridRows';

export function EmptyListNote({ text, query }: { text: string; query?: string | null }) {
  const { t } = useI18n();
  const searched = query?.trim() ?? '';
  if (searched === '') return <GridNote>{text}</GridNote>;
  return (
    <GridNote>
      {text} · “{searched}”{' '}
      <button type="button" className="link-button" onClick={() => viewStore.getState().setQuery('')}>
        {t('shell.clearSearch')}
      </button>
    </GridNote>
  );
}
