// The viewer's button that opens the work information dialog, with the
// number of open suggestions as a badge.
import { useI18n } from '../i18n';
import { viewStore } from '../stores';

export function WorkInfoButton({ workId, rj, suggestions }: { workId: number; rj: string | null; suggestions: number }) {
  const { t } = useI18n();
  return (
    <button type="button" className="work-info-button" onClick={() => viewStore.getState().openWorkInfo(workId, rj)}>
      {t('info.button')}
      {suggestions > 0 ? <span className="info-badge">{suggestions}</span> : null}
    </button>
  );
}
