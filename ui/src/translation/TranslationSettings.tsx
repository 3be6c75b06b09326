// The "Subtitles" section of the settings: the packs, the target language,
// automatic translation, high-quality speech recognition and the external
// translation service.
import { useState } from 'react';
import { useI18n, type MessageValue } from '../i18n';
import { formatBytes } from '../text';
import { ExternalTranslationPanel } from './ExternalTranslationPanel';
import { LoadingSection } from './LoadingSection';
import { usePackDoneStore } from './packDoneStore';
import { PackDownloadButton } from './PackDownloadButton';
import {
  combinedPack,
  isBusyState,
  packProgressText,
  packStatusText,
  showPackText,
  type PackStatus,
  type PackText,
  type TranslationStatus,
} from './packs';
import { TargetSelect } from './TargetSelect';
import { usePackActions } from './usePackActions';
import { useTranslationStatus } from './useTranslationStatus';

const SETTINGS_POLL_MS = 3_000;

const isInstalled = (pack: PackStatus | undefined) => pack?.state === 'installed';
const packBytes = (pack: PackStatus | undefined) => (isInstalled(pack) ? Number(pack?.total_bytes) || 0 : 0);

// What deleting would free: every installed pack.
export function installedBytes(status: TranslationStatus): number {
  return packBytes(status.pack) + packBytes(status.asr?.pack);
}

export function TranslationSettings({ open }: { open: boolean }) {
  const { t } = useI18n();
  const query = useTranslationStatus(open, SETTINGS_POLL_MS);
  const status = query.data;
  if (!status)
    return <LoadingSection className="translation-settings" title={<h3>{t('translation.title')}</h3>} error={query.error} />;
  return <SettingsBody status={status} open={open} />;
}

function SettingsBody({ status, open }: { status: TranslationStatus; open: boolean }) {
  const translator = useI18n();
  const { t, msg } = translator;
  const justDone = usePackDoneStore((state) => state.done);
  const actions = usePackActions();
  const [removing, setRemoving] = useState(false);
  const [freed, setFreed] = useState<number | null>(null);
  const [asking, setAsking] = useState(false);

  const pack = combinedPack(status);
  const busy = isBusyState(pack.state);
  const anyInstalled = isInstalled(status.pack) || isInstalled(status.asr?.pack);
  const working = actions.working;

  let line: PackText;
  if (removing) line = { key: 'pack.removing' };
  else if (freed !== null && pack.state === 'missing' && !anyInstalled)
    line = { key: 'pack.removed', params: { size: formatBytes(freed) } };
  else if (busy) line = packProgressText(status);
  else line = packStatusText(status, justDone);
  const lineSaysNoRuntime = 'key' in line && line.key === 'translation.noRuntime';

  const error: MessageValue =
    actions.error ?? pack.error ?? (isInstalled(status.pack) && status.error ? status.error : null);

  const remove = async () => {
    setAsking(false);
    setFreed(installedBytes(status));
    setRemoving(true);
    const ok = await actions.remove();
    setRemoving(false);
    if (!ok) setFreed(null);
  };

  const asrPack = status.asr?.pack;
  let asrNote: 'asr.unusable' | 'asr.active' | 'asr.basic' | 'asr.notInstalled';
  if (status.asr?.unusable) asrNote = 'asr.unusable';
  else if (status.asr?.active) asrNote = 'asr.active';
  else if (isInstalled(asrPack)) asrNote = 'asr.basic';
  else asrNote = 'asr.notInstalled';

  return (
    <section className="translation-settings">
      <h3>{t('translation.title')}</h3>
      <p className="translation-status-line">{showPackText(translator, line)}</p>
      {pack.state === 'installed' ? <p>{showPackText(translator, packProgressText(status))}</p> : null}
      {!status.asr?.enabled ? <p>{t('pack.cardSummaryTranslation')}</p> : null}
      <details>
        <summary>{t('translation.details')}</summary>
        <p>{[pack.name, pack.license].filter(Boolean).join(' · ')}</p>
      </details>
      {busy ? <progress max={100} value={pack.percent} aria-label={t('translation.progress')} /> : null}
      <TargetSelect
        languages={status.languages ?? []}
        targets={status.targets ?? []}
        disabled={working}
        onChange={(codes) => void actions.setTargets(codes)}
      />
      <label className="translation-auto">
        <input
          type="checkbox"
          checked={!!status.enabled}
          disabled={working}
          onChange={(event) => void actions.setEnabled(event.target.checked)}
        />
        {t('translation.auto')}
      </label>
      <div className="translation-actions">
        {busy ? (
          <button type="button" onClick={() => void actions.cancel()}>
            {t('translation.cancel')}
          </button>
        ) : pack.state !== 'installed' ? (
          <>
            <PackDownloadButton
              pack={pack}
              disabled={working}
              label={
                pack.resumable
                  ? t('translation.resume')
                  : t('translation.downloadSize', { size: formatBytes(pack.total_bytes) })
              }
              onDownload={() => void actions.download()}
            />
            <button type="button" disabled={working} onClick={() => void actions.installFromFile()}>
              {t('translation.installFromFile')}
            </button>
          </>
        ) : null}
        {anyInstalled ? (
          <button type="button" className="is-danger" disabled={working} onClick={() => setAsking(true)}>
            {t('translation.delete')}
          </button>
        ) : null}
      </div>
      {asking ? (
        <div className="dialog-overlay">
          <div
            className="dialog"
            role="alertdialog"
            aria-modal="true"
            aria-labelledby="pack-delete-title"
            onKeyDown={(event) => {
              if (event.key !== 'Escape') return;
              event.preventDefault();
              setAsking(false);
            }}
          >
            <h2 id="pack-delete-title">{t('translation.deleteAsk')}</h2>
            <p>{t('translation.deleteNote', { size: formatBytes(installedBytes(status)) })}</p>
            <div className="dialog-actions">
              <button type="button" className="is-danger" disabled={working} onClick={() => void remove()}>
                {t('translation.deleteYes')}
              </button>
              <button type="button" onClick={() => setAsking(false)}>
                {t('erase.cancel')}
              </button>
            </div>
          </div>
        </div>
      ) : null}
      <label className="translation-asr">
        <input
          type="checkbox"
          role="switch"
          checked={!!status.asr?.enabled}
          disabled={working}
          onChange={() => void actions.setHighQuality(!status.asr?.enabled)}
        />
        {t('asr.toggle', { size: formatBytes(Number(asrPack?.total_bytes) || 0) })}
      </label>
      <p className="translation-asr-note">{t(asrNote)}</p>
      <p className="translation-asr-note">{t('asr.slowNote')}</p>
      {status.runtime_ready === false && !lineSaysNoRuntime ? <p role="alert">{t('translation.noRuntime')}</p> : null}
      {error ? (
        <p role="alert" className="pack-error">
          {msg(error)}
        </p>
      ) : null}
      <ExternalTranslationPanel open={open} />
    </section>
  );
}
