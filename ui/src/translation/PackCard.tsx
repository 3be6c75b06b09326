// The card of the players and transcript views that names the packs still
// needed, with their size and the download.
import { useI18n } from '../i18n';
import { formatBytes } from '../text';
import { PackDownloadButton } from './PackDownloadButton';
import { combinedPack, isBusyState, packNamesText, packProgressText, showPackText } from './packs';
import { usePackActions } from './usePackActions';
import { useTranslationStatus } from './useTranslationStatus';

export function PackCard({ compact = false }: { compact?: boolean }) {
  const translator = useI18n();
  const { t, msg } = translator;
  const actions = usePackActions();
  const { data: status } = useTranslationStatus();
  if (!status) return null;
  const pack = combinedPack(status);
  const withAsr = !!status.asr?.enabled;
  const busy = isBusyState(pack.state);
  const size = { done: formatBytes(pack.done_bytes), total: formatBytes(pack.total_bytes) };
  const error = actions.error ?? pack.error;
  return (
    <section className="pack-card">
      <h3>{t('pack.cardTitle', { name: packNamesText(translator, status, pack.packs) })}</h3>
      {compact && withAsr ? null : <p>{t(withAsr ? 'pack.cardSummary' : 'pack.cardSummaryTranslation')}</p>}
      {!status.runtime_ready ? (
        <p role="alert">{t('translation.noRuntime')}</p>
      ) : busy ? (
        <div className="pack-card-progress">
          <progress max={100} value={pack.percent} aria-label={t('translation.progress')} />
          <span>{showPackText(translator, packProgressText(status))}</span>
          <button type="button" className="link-button" onClick={() => void actions.cancel()}>
            {t('translation.cancel')}
          </button>
        </div>
      ) : (
        <div className="pack-card-actions">
          <PackDownloadButton
            pack={pack}
            disabled={actions.working}
            label={
              pack.resumable
                ? t('pack.cardResume', size)
                : t('pack.cardDownload', { size: formatBytes(pack.total_bytes) })
            }
            onDownload={() => void actions.download()}
          />
          <button
            type="button"
            className="link-button"
            disabled={actions.working}
            onClick={() => void actions.installFromFile()}
          >
            {t('translation.installFromFile')}
          </button>
        </div>
      )}
      {error ? <p className="pack-error">{msg(error)}</p> : null}
    </section>
  );
}
