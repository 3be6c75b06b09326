// What the store activity says in one line, and the progress to show inline.
import { useExtraMessages, useI18n, type ExtraTranslator, type Locale } from '../i18n';
import { useStoreFetchMessages, type StoreFetchTranslator } from '../i18n/storeFetch';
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
  s: StoreFetchTranslator,
  x: ExtraTranslator,
  unreachable = false,
): string {
  const parts = [s('fresh', { count: summary.fetched + summary.notFound + summary.failed })];
  if (summary.cacheApplied > 0) parts.push(s('cacheApplied', { count: summary.cacheApplied }));
  else if (summary.already > 0) parts.push(s('savedResponse', { count: summary.already }));
  if (summary.notFound > 0) parts.push(s('notFound', { count: summary.notFound }));
  if (summary.failed > 0) parts.push(x('dl.summaryFailed', { count: summary.failed }));
  if (summary.noCode > 0) parts.push(x('dl.summaryNoCode', { count: summary.noCode }));
  if (summary.failed > 0 && unreachable) parts.push(x('dl.unreachable'));
  return parts.join(' · ');
}

// The error's text: missing consent, or a failure to get information.
export function storeErrorText(error: string, x: ExtraTranslator): string {
  return errorCodes(error).includes(CONSENT_REQUIRED) ? x('dl.consentRequired') : x('dl.statusError');
}

export function useStoreStatusLine(): StoreStatusLine | null {
  const { locale } = useI18n();
  const x = useExtraMessages();
  const s = useStoreFetchMessages();
  const status = useStoreStatus().data ?? null;
  const { batch, error, collecting, summary } = useStoreFetchState();
  if (error) return { text: storeErrorText(error, x), tone: 'error' };
  if (batch?.paused) return { text: x('dl.paused', { ...batchProgress(batch, status) }), tone: 'warning' };
  if (status && isUnfinished(status)) {
    const progress = batchProgress(batch, status);
    if (status.state === 'blocked') {
      const time = status.blockedUntilMs === null ? '…' : formatStoreTime(status.blockedUntilMs, locale);
      return { text: x('dl.blocked', { ...progress, time }), tone: 'warning' };
    }
    if (status.state === 'idle') return { text: x('dl.stalled', { ...progress }), tone: 'warning' };
    return { text: s('progress', { ...progress }), tone: 'running' };
  }
  if (collecting) return { text: s('waiting'), tone: 'running' };
  if (summary) return { text: summaryText(summary, s, x, storeUnreachable(status?.lastError)), tone: 'done' };
  return null;
}

// The batch's progress while lookups are unfinished and not paused.
export function useStoreProgress(): Progress | null {
  const status = useStoreStatus().data ?? null;
  const batch = useStoreFetchState((state) => state.batch);
  if (batch?.paused || !isUnfinished(status)) return null;
  return batchProgress(batch, status);
}
