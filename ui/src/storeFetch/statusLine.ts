// What the store activity says in one line, and the progress to show inline.
import { useI18n, type MessageLookup, type Locale } from '../i18n';
import { commandErrorChain, errorCodes } from '../i18n/errors';
import { useStoreStatus } from './queries';
import { batchProgress, isUnfinished, type Progress, type StoreSummary } from './records';
import { useStoreFetchState } from './state';

export type StoreTone = 'error' | 'warning' | 'running' | 'done';

export interface StoreStatusLine {
  text: string;
  tone: StoreTone;
}

const CONSENT_REQUIRED = 'DLSITE_CONSENT_REQUIRED';

// Numeric month and day with a two-digit hour and minute.
export function formatStoreTime(ms: number, locale: Locale): string {
  return new Intl.DateTimeFormat(locale, { month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit' }).format(
    new Date(ms),
  );
}

// Whether the store's last error says it could not be reached at all: a
// time-out or another transport failure ("NETWORK: ..."), also as the
// reason a stopped queue carries ("DLSITE_NETWORK: TIMEOUT").
export function storeUnreachable(lastError: string | null | undefined): boolean {
  if (!lastError) return false;
  return commandErrorChain(lastError).some(
    (part) =>
      (part.code === 'NETWORK' && part.rest !== null) ||
      (part.code === 'TIMEOUT' && part.params === null && part.rest === null),
  );
}

// The counters of a finished batch as one line; with failures while the
// store could not be reached, the line says so.
export function summaryText(
  summary: StoreSummary,
  t: MessageLookup,
  unreachable = false,
): string {
  const parts = [t('storeFetch.fresh', { count: summary.fetched + summary.notFound + summary.failed })];
  if (summary.cacheApplied > 0) parts.push(t('storeFetch.cacheApplied', { count: summary.cacheApplied }));
  else if (summary.already > 0) parts.push(t('storeFetch.savedResponse', { count: summary.already }));
  if (summary.notFound > 0) parts.push(t('storeFetch.notFound', { count: summary.notFound }));
  if (summary.failed > 0) parts.push(t('dl.summaryFailed', { count: summary.failed }));
  if (summary.noCode > 0) parts.push(t('dl.summaryNoCode', { count: summary.noCode }));
  if (summary.failed > 0 && unreachable) parts.push(t('dl.unreachable'));
  return parts.join(' · ');
}

// The error's text: missing consent, or a failure to get information.
export function storeErrorText(error: string, t: MessageLookup): string {
  return errorCodes(error).includes(CONSENT_REQUIRED) ? t('dl.consentRequired') : t('dl.statusError');
}

export function useStoreStatusLine(): StoreStatusLine | null {
  const { locale, t } = useI18n();
  const status = useStoreStatus().data ?? null;
  const { batch, error, collecting, summary } = useStoreFetchState();
  if (error) return { text: storeErrorText(error, t), tone: 'error' };
  if (batch?.paused) return { text: t('dl.paused', { ...batchProgress(batch, status) }), tone: 'warning' };
  if (status && isUnfinished(status)) {
    const progress = batchProgress(batch, status);
    if (status.state === 'blocked') {
      const time = status.blockedUntilMs === null ? '…' : formatStoreTime(status.blockedUntilMs, locale);
      return { text: t('dl.blocked', { ...progress, time }), tone: 'warning' };
    }
    if (status.state === 'idle') return { text: t('dl.stalled', { ...progress }), tone: 'warning' };
    return { text: t('storeFetch.progress', { ...progress }), tone: 'running' };
  }
  if (collecting) return { text: t('storeFetch.waiting'), tone: 'running' };
  if (summary) return { text: summaryText(summary, t, storeUnreachable(status?.lastError)), tone: 'done' };
  return null;
}

// The batch's progress while lookups are unfinished and not paused.
export function useStoreProgress(): Progress | null {
  const status = useStoreStatus().data ?? null;
  const batch = useStoreFetchState((state) => state.batch);
  if (batch?.paused || !isUnfinished(status)) return null;
  return batchProgress(batch, status);
}
