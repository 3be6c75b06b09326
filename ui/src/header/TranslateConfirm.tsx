// The confirmation before picked works go to the front of the subtitle
// queue: the target languages, whether translation can run, and start.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';
import { DialogFrame } from '../storeFetch';
import { pickStore, viewStore } from '../stores';
import { subtitleMenuStore } from '../subtitles';
import { combinedPack, PackCard, useTranslationStatus, type TranslationStatus } from '../translation';
import { Icon } from '../icons';

export const CONFIRM_POLL_MS = 3_000;

const STARTED_REFRESH = [
  queryFamilies.subtitleSummary,
  queryFamilies.subtitleQueue,
  queryFamilies.works,
  queryFamilies.trackSubs,
  queryFamilies.translationStatus,
] as const;

// The target languages' names, or a dash when none is set.
export function targetLabels(status: TranslationStatus): string {
  const names = (status.targets ?? []).map(
    (code) => status.languages?.find((language) => language.code === code)?.label || code,
  );
  return names.length > 0 ? names.join(' · ') : '—';
}

export function canStart(status: TranslationStatus | undefined): boolean {
  return !!status && status.enabled && status.runtime_ready && combinedPack(status).state === 'installed';
}

export function TranslateConfirm({ workIds, onClose }: { workIds: readonly number[]; onClose: () => void }) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const titleId = useId();
  const status = useTranslationStatus(true, CONFIRM_POLL_MS).data;
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<MessageValue>(null);
  const installed = !!status && combinedPack(status).state === 'installed';

  const start = async () => {
    if (starting) return;
    if (!canStart(status)) {
      // Say why nothing starts; the pack card above offers the download.
      if (status && !status.enabled) setError({ key: 'header.off' });
      else if (status && !installed) setError({ key: 'header.missing' });
      else if (status && !status.runtime_ready) setError({ key: 'translation.noRuntime' });
      return;
    }
    setStarting(true);
    setError(null);
    try {
      await coreApi.prepareSubtitles({ work_ids: [...workIds], front: true });
      await coreApi.setSubtitlesPaused(false);
      pickStore.getState().setNote({ text: { key: 'select.doneMake', params: { count: workIds.length } }, failed: [] });
      setStarting(false);
      onClose();
      subtitleMenuStore.getState().setOpen(true);
    } catch (failure) {
      setStarting(false);
      setError(errorText(failure));
    } finally {
      for (const queryKey of STARTED_REFRESH) void client.invalidateQueries({ queryKey }).catch(() => {});
    }
  };

  return (
    <DialogFrame labelledBy={titleId} busy={starting} onClose={onClose} className="translate-confirm">
      <header className="dialog-head">
        <h2 id={titleId}>{t('header.confirm')}</h2>
        <button type="button" className="dialog-close" aria-label={t('settings.close')} disabled={starting} onClick={onClose}>
          <Icon name="close" />
        </button>
      </header>
      <p className="translate-targets">{t('header.targets', { count: workIds.length })}</p>
      <p>{t('header.flow')}</p>
      {status ? (
        <p className="translate-language">
          {t('header.language')}: {targetLabels(status)}
        </p>
      ) : null}
      {status && !status.enabled ? <p role="note">{t('header.off')}</p> : null}
      {status && !installed ? (
        <div className="translate-missing">
          <p role="note">{t('header.missing')}</p>
          <PackCard compact />
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="dialog-error">
          {msg(error)}
        </p>
      ) : null}
      <footer className="dialog-actions">
        <button
          type="button"
          disabled={starting}
          onClick={() => {
            onClose();
            viewStore.getState().openSettings('subtitles');
          }}
        >
          {t('header.advanced')}
        </button>
        <button type="button" className="primary" aria-disabled={!canStart(status) || starting} onClick={() => void start()}>
          {t('header.start')}
        </button>
      </footer>
    </DialogFrame>
  );
}
