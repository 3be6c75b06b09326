// The store-fetch operations: collecting works for a request, starting,
// joining and resuming a batch, pause, retry, stop, completion and the
// store settings. Failures end up in the shared `error`; none throws but
// `saveStoreSettings`, whose callers show their own save error.
import type { QueryClient } from '@tanstack/react-query';
import { errorText } from '../i18n';
import { errorCodes } from '../i18n/errors';
import { coreApi, storeApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { viewStore } from '../stores';
import { currentStatus, DEFAULT_WORK_FILTER, readSettings, readStatus, storeStatus } from './queries';
import {
  batchSummary,
  isActive,
  isUnfinished,
  readFetchAnswer,
  readStoreSettings,
  sourcePreview,
  worksNeedingLookup,
  type StoreBatch,
  type StoreSettings,
  type StoreStatus,
  type StoreSummary,
  type WorkRow,
} from './records';
import { advance, chained, storeSession } from './session';
import { storeFetchState } from './state';

const PAGE_SIZE = 128;
const MAX_PAGES = 2_000;
const MAX_WORKS = 100_000;
const CONSENT_REQUIRED = 'DLSITE_CONSENT_REQUIRED';

const state = () => storeFetchState.getState();
const set = storeFetchState.setState;

function fail(error: unknown): void {
  set({ error: errorText(error) });
}

function openFillPanel(): void {
  viewStore.getState().openToolPage('fill');
}

function refreshFamilies(client: QueryClient, families: readonly (readonly [string])[]): void {
  for (const queryKey of families) void client.invalidateQueries({ queryKey });
}

const LIBRARY = [queryFamilies.works, queryFamilies.media, queryFamilies.smartTags] as const;

// A lookup request now would disturb a paused or unfinished batch.
function busy(client: QueryClient): boolean {
  return !!state().batch?.paused || isUnfinished(currentStatus(client));
}

// The works of a request: all works, or the given ones, read in pages of
// the all-works list (hidden adult works included).
export async function collectWorks(ids: readonly number[] | null): Promise<WorkRow[]> {
  if (ids && ids.length === 0) return [];
  const wanted = ids ? new Set(ids) : null;
  const found: WorkRow[] = [];
  const filter = { ...DEFAULT_WORK_FILTER, all_ages_only: false };
  let offset = 0;
  for (let page = 0; page < MAX_PAGES && found.length < MAX_WORKS; page += 1) {
    const answer = await coreApi.listWorks(filter, offset, PAGE_SIZE);
    const items = Array.isArray(answer?.items) ? answer.items : [];
    for (const item of items) {
      if (item === null || typeof item !== 'object') continue;
      const row: WorkRow = item;
      if (!wanted) found.push(row);
      else if (wanted.delete(row.id)) found.push(row);
    }
    if (wanted && wanted.size === 0) break;
    const next = answer?.next_offset;
    if (typeof next !== 'number' || next <= offset) break;
    offset = next;
  }
  return found.slice(0, MAX_WORKS);
}

// Collects the works, computes what needs a lookup and opens the dialog.
// While a batch is paused or unfinished the metadata fill panel opens.
export async function askStoreFetch(
  client: QueryClient,
  workIds: readonly number[] | null = null,
  force = false,
): Promise<void> {
  const generation = storeSession.generation;
  if (busy(client)) {
    openFillPanel();
    return;
  }
  if (state().collecting) return;
  const outdated = () => busy(client) || storeSession.generation !== generation;
  set({ collecting: 'metadata', error: null, summary: null });
  try {
    const works = await collectWorks(workIds);
    if (outdated()) return;
    const ids = worksNeedingLookup(works, force);
    const preview = sourcePreview(works);
    const settings = await readSettings();
    client.setQueryData(queryKeys.dlsiteSettings(), settings);
    if (outdated()) return;
    set({
      asking: {
        ids,
        mode: 'fetch',
        missingOnly: !force,
        refresh: true,
        consentRequired: !settings.consented,
        sourcePreview: preview,
      },
    });
  } catch (error) {
    fail(error);
  } finally {
    set({ collecting: null });
  }
}

// Opens the dialog only to give consent.
export function askStoreConsent(): void {
  set({
    asking: { ids: [], mode: 'consent', missingOnly: false, refresh: false, consentRequired: true, sourcePreview: null },
  });
}

// After a stale answer: cancel what it may have queued, unless a newer
// resume owns the queue or nothing was paused or stopped meanwhile.
async function cleanUpStale(client: QueryClient, generation: number): Promise<void> {
  if (storeSession.generation !== generation && storeSession.intent === 'resume') return;
  if (!state().batch?.paused && storeSession.intent !== 'stop') return;
  await cancelAndRead(client);
}

// Cancels the queue, then reads the status if no newer step came meanwhile.
async function cancelAndRead(client: QueryClient): Promise<void> {
  const generation = storeSession.generation;
  await chained(() => storeApi.cancel());
  if (storeSession.generation !== generation) return;
  const status = await readStatus();
  if (storeSession.generation === generation) storeStatus(client, status);
}

function joinBatch(old: StoreBatch, ids: readonly number[], answer: ReturnType<typeof readFetchAnswer>, refresh: boolean, missingOnly: boolean): StoreBatch {
  return {
    ...old,
    ids: old.ids === null ? null : [...new Set([...old.ids, ...ids])],
    already: old.already + answer.alreadyFetched,
    cacheApplied: old.cacheApplied + answer.cacheApplied,
    noCode: old.noCode + answer.noCode,
    refresh: old.refresh || refresh,
    startedAt: old.startedAt ?? answer.startedMs ?? Date.now(),
    missingOnly: (old.missingOnly ?? true) && missingOnly,
  };
}

function endBatch(summary: StoreSummary): void {
  set({ summary, batch: null, lastResult: { ...summary, at: Date.now() }, error: null });
}

// Sends one fetch and starts, joins or resumes the batch. Answers the
// fetch answer, or null when it failed, was outdated or was not sent.
export async function startStoreBatch(
  client: QueryClient,
  ids: readonly number[],
  resume: boolean,
  missingOnly: boolean,
  refresh = false,
): Promise<ReturnType<typeof readFetchAnswer> | null> {
  let answeredAfter: number | null = null;
  const before = state().batch;
  if (resume) {
    refresh = !!before?.refresh;
    missingOnly = refresh ? (before?.missingOnly ?? true) : true;
    answeredAfter = refresh ? (before?.startedAt ?? null) : null;
  } else if (before?.paused) {
    openFillPanel();
    return null;
  }
  if (resume) advance('resume');
  else storeSession.intent = null;
  const generation = storeSession.generation;
  const stale = () => {
    if (storeSession.generation !== generation) return true;
    const now = state().batch;
    return !!now?.paused && (!resume || now !== before);
  };
  const statusBefore = currentStatus(client);
  try {
    const sent = [...ids];
    const answer = readFetchAnswer(await chained(() => storeApi.fetch(sent, missingOnly, refresh, answeredAfter)));
    if (stale()) {
      await cleanUpStale(client, generation);
      return null;
    }
    const status = await readStatus();
    if (stale()) {
      await cleanUpStale(client, generation);
      return null;
    }
    const old = state().batch;
    let batch: StoreBatch;
    if (resume && old) batch = { ...old, cacheApplied: Math.max(old.cacheApplied, answer.cacheApplied), paused: false, left: 0 };
    else if (old && !old.paused && isActive(statusBefore)) batch = joinBatch(old, ids, answer, refresh, missingOnly);
    else
      batch = {
        ids: [...ids],
        already: answer.alreadyFetched,
        cacheApplied: answer.cacheApplied,
        noCode: answer.noCode,
        carry: { done: 0, fetched: 0, notFound: 0, failed: 0 },
        paused: false,
        left: 0,
        refresh,
        startedAt: answer.startedMs ?? Date.now(),
        missingOnly,
      };
    if (answer.queued === 0 && !isActive(status)) endBatch(batchSummary(batch));
    else set({ batch, error: null, summary: null });
    storeStatus(client, status);
    if (answer.cacheApplied > 0) refreshFamilies(client, LIBRARY);
    return answer;
  } catch (error) {
    if (stale()) return null;
    const text = errorText(error);
    if (errorCodes(text).includes(CONSENT_REQUIRED))
      set({
        asking: { ids: [...ids], mode: 'fetch', missingOnly, refresh, consentRequired: true, sourcePreview: null },
      });
    else set({ error: text });
    return null;
  }
}

// Ends the batch when the queue has answered everything it was given.
export function completeStoreBatch(client: QueryClient, status: StoreStatus | null | undefined): void {
  const { batch } = state();
  if (!batch || batch.paused || !status) return;
  if (status.state !== 'idle' || !(status.total > 0) || status.done < status.total) return;
  endBatch(batchSummary(batch, status));
  refreshFamilies(client, [...LIBRARY, queryFamilies.dlsiteFetchable]);
}

export async function pauseStoreBatch(client: QueryClient): Promise<void> {
  const { batch } = state();
  const status = currentStatus(client);
  if (!batch || !status) return;
  advance('pause');
  set({
    batch: {
      ...batch,
      paused: true,
      left: Math.max(0, status.total - status.done),
      carry: {
        done: batch.carry.done + status.done,
        fetched: batch.carry.fetched + status.fetched,
        notFound: batch.carry.notFound + status.notFound,
        failed: batch.carry.failed + status.failed,
      },
    },
  });
  try {
    await cancelAndRead(client);
  } catch (error) {
    fail(error);
  }
}

export async function resumeStoreBatch(client: QueryClient): Promise<void> {
  const ids = state().batch?.ids;
  if (ids) await startStoreBatch(client, ids, true, true);
}

// Asks the service to restart its stalled queue without adding works.
export async function retryStoreQueue(client: QueryClient): Promise<void> {
  const generation = storeSession.generation;
  try {
    await chained(() => storeApi.fetch([], true));
    const status = await readStatus();
    if (storeSession.generation === generation) storeStatus(client, status);
  } catch (error) {
    fail(error);
  }
}

export async function stopStoreBatch(client: QueryClient): Promise<void> {
  advance('stop');
  set({ batch: null, summary: null, error: null, stopAsk: false });
  try {
    await cancelAndRead(client);
  } catch (error) {
    fail(error);
  }
}

// Saves some of the settings and answers the saved ones. Withdrawing
// consent stops the batch; the all-ages and genre settings change what
// the lists show.
export async function saveStoreSettings(client: QueryClient, settings: Partial<StoreSettings>): Promise<StoreSettings> {
  const withdrawn = settings.consented === false;
  if (withdrawn) advance('stop');
  const generation = storeSession.generation;
  const saved = readStoreSettings(await chained(() => storeApi.setSettings({ ...settings })));
  client.setQueryData(queryKeys.dlsiteSettings(), saved);
  if (settings.allAgesOnly !== undefined || settings.genres !== undefined)
    refreshFamilies(client, [...LIBRARY, queryFamilies.lineSearch]);
  if (withdrawn && storeSession.generation === generation) {
    set({ batch: null, stopAsk: false });
    refreshFamilies(client, [queryFamilies.dlsiteStatus]);
  }
  return saved;
}
