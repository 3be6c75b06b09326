// The one line under the header that says what the backend is doing for
// the library, or that organizing is complete.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { errorText, useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import type { LibraryProgress } from '../ipc/events';
import { queryFamilies } from '../queryKeys';
import { Spinner, useStoreStatusLine } from '../storeFetch';
import { viewStore } from '../stores';
import { subtitleMenuStore, useSubtitleQueue, useSubtitleSummary } from '../subtitles';
import { combinedPack, packStatusText, packTone, showPackText, usePackDoneStore } from '../translation';
import {
  activityEntries,
  chooseLine,
  failedNames,
  scanPosition,
  skippedInScope,
  subtitleEntry,
  warnedAnalysisError,
} from './activity';
import {
  useActivityTranslationStatus,
  useAnalysisFailures,
  useProgressRefresh,
  useTranscriptProgress,
} from './activityQueries';
import { Icon } from '../icons';

export interface ActivityStatusProps {
  snapshot: LibraryProgress | null;
  scopeRoots: readonly number[];
}

const RETRY_REFRESH = [
  queryFamilies.analysisFailures,
  queryFamilies.transcriptProgress,
  queryFamilies.translationStatus,
  queryFamilies.scan,
] as const;

const EMPTY_SCOPE = {};

export function ActivityStatus({ snapshot, scopeRoots }: ActivityStatusProps) {
  const translator = useI18n();
  const { t, msg } = translator;
  const client = useQueryClient();
  useProgressRefresh();
  const transcripts = useTranscriptProgress(snapshot).data;
  const translation = useActivityTranslationStatus().data;
  const failures = useAnalysisFailures().data;
  const queue = useSubtitleQueue().data;
  const summary = useSubtitleSummary(EMPTY_SCOPE).data;
  const store = useStoreStatusLine();
  const justDone = usePackDoneStore((state) => state.done);
  const [retrying, setRetrying] = useState(false);

  const position = scanPosition(snapshot, scopeRoots);
  const subtitle = subtitleEntry(queue, summary);
  const entries = activityEntries({ snapshot, position, subtitle, transcripts, translation });
  const packShown =
    !!translation && (combinedPack(translation).state !== 'installed' || translation.runtime_ready === false);
  const tone = translation ? packTone(translation, justDone) : null;
  const analysisError = warnedAnalysisError(snapshot);
  const form = chooseLine({
    entries,
    subtitleMaking: subtitle?.key === 'status.subtitlesMaking',
    storeRunning: store?.tone === 'running',
    packBusy: tone === 'busy',
    failures,
    analysisError,
  });

  const subtitleLink = subtitle ? (
    <button type="button" className="link-button activity-subtitles" onClick={() => subtitleMenuStore.getState().setOpen(true)}>
      {t(subtitle.key, subtitle.params)} ›
    </button>
  ) : null;
  const storeSegment = store ? (
    <button
      type="button"
      className="link-button activity-store"
      data-tone={store.tone}
      onClick={() => viewStore.getState().openToolPage('fill')}
    >
      {store.text} ›
    </button>
  ) : null;
  const packPill =
    packShown && translation ? (
      <button
        type="button"
        className="activity-pack"
        data-tone={tone ?? undefined}
        onClick={() => viewStore.getState().openSettings('subtitles')}
      >
        {tone === 'busy' ? <Spinner /> : null}
        {showPackText(translator, packStatusText(translation, justDone))} ›
      </button>
    ) : null;

  const retry = async () => {
    setRetrying(true);
    try {
      await coreApi.retryFailedAnalysis(null);
    } catch {
      // the refreshed failures show what is left
    } finally {
      setRetrying(false);
      for (const queryKey of RETRY_REFRESH) void client.invalidateQueries({ queryKey }).catch(() => {});
    }
  };

  let body: ReactNode;
  if (form === 'working') {
    const touchesScope = !!snapshot?.intake || position !== null;
    body = (
      <>
        <span className="activity-dot" aria-hidden="true" />
        {touchesScope ? <span title={t('status.fileScopeHint')}>{t('status.working')}</span> : null}
        {entries.length > 0 ? (
          <span className="activity-entries">{entries.map((entry) => t(entry.key, entry.params)).join(' · ')}</span>
        ) : null}
        {subtitleLink}
        {storeSegment}
        {packPill}
      </>
    );
  } else if (form === 'failures' && failures) {
    body = (
      <>
        <span className="activity-warning" aria-hidden="true">
          <Icon name="warning" />
        </span>
        {subtitleLink}
        {storeSegment}
        <span className="activity-failed">
          {t('status.failedFiles', { count: failures.count, names: failedNames(failures) })}
        </span>
        <button type="button" className="link-button" disabled={retrying} onClick={() => void retry()}>
          {t('status.retry')}
        </button>
        {packPill}
      </>
    );
  } else if (form === 'error' && analysisError) {
    body = (
      <>
        <span className="activity-warning" aria-hidden="true">
          <Icon name="warning" />
        </span>
        {subtitleLink}
        {storeSegment}
        <span className="activity-error">{msg(errorText(analysisError))}</span>
        {packPill}
      </>
    );
  } else {
    const skipped = skippedInScope(snapshot, scopeRoots);
    if (skipped === 0 && !subtitleLink && !storeSegment && !packPill) return null;
    body = (
      <>
        <span title={t('status.fileScopeHint')}>{t('status.idle')}</span>
        {skipped > 0 ? (
          <button type="button" className="link-button" onClick={() => viewStore.getState().openSettings('library')}>
            {t('status.unreadableLink', { count: skipped })} ›
          </button>
        ) : null}
        {subtitleLink}
        {storeSegment}
        {packPill}
      </>
    );
  }
  return (
    <div className="activity-status" data-form={form} aria-live="polite">
      {body}
    </div>
  );
}
