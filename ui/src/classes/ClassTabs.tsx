// The tabs under the library header: all works, then one tab per kind of
// classification the library has, each opening that kind's index.
import { useI18n, type MessageKey } from '../i18n';
import { isLibraryHome, useViewStore, viewStore, type ClassIndex, type ViewState } from '../stores';
import { CLASS_KINDS, useClassifications } from './classifications';

export const CLASS_LABELS: Readonly<Record<ClassIndex, MessageKey>> = {
  voice_actor: 'side.voiceActors',
  circle: 'side.circles',
  illustrator: 'field.illustrator',
  genre: 'side.genres',
};

// The kind of class the library is filtered by or shows the index of.
export function currentClassKind(state: ViewState): ClassIndex | null {
  if (state.classIndex !== null) return state.classIndex;
  if (state.personId !== null && (state.personRole === 'voice_actor' || state.personRole === 'illustrator'))
    return state.personRole;
  if (state.circleId !== null) return 'circle';
  if (state.tagId !== null) return 'genre';
  return null;
}

export function ClassTabs() {
  const { t } = useI18n();
  const classes = useClassifications().data;
  const home = useViewStore(isLibraryHome);
  const current = useViewStore(currentClassKind);
  const kinds = classes ? CLASS_KINDS.filter((kind) => classes[kind].length > 0) : [];
  if (kinds.length === 0) return null;

  return (
    <nav className="class-tabs" aria-label={t('side.section')}>
      <button
        type="button"
        aria-current={home ? 'page' : undefined}
        onClick={() => viewStore.getState().selectCollection()}
      >
        {t('nav.all')}
      </button>
      {kinds.map((kind) => (
        <button
          key={kind}
          type="button"
          aria-current={current === kind ? 'page' : undefined}
          onClick={() => viewStore.getState().openClassIndex(kind)}
        >
          {t(CLASS_LABELS[kind])}
        </button>
      ))}
    </nav>
  );
}
