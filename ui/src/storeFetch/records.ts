// The store service's records as the interface reads them, the batch and
// last result as they are kept in local storage, and the pure arithmetic
// over them: which works can be looked up, the source preview, progress
// and the counters of a finished batch.

// A store code that can be looked up: "RJ" and 6 to 10 digits, any case.
const FETCHABLE = /^RJ[0-9]{6,10}$/i;

export function isFetchableCode(code: unknown): code is string {
  return typeof code === 'string' && FETCHABLE.test(code);
}

// A finite number of zero or more, else 0.
export function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

export interface StoreStatus {
  state: string;
  done: number;
  total: number;
  fetched: number;
  notFound: number;
  failed: number;
  blockedUntilMs: number | null;
  lastError: string | null;
}

export function readStoreStatus(value: unknown): StoreStatus {
  const raw = record(value);
  const until = raw.blockedUntilMs;
  return {
    state: typeof raw.state === 'string' ? raw.state : 'idle',
    done: count(raw.done),
    total: count(raw.total),
    fetched: count(raw.fetched),
    notFound: count(raw.notFound),
    failed: count(raw.failed),
    blockedUntilMs: typeof until === 'number' && Number.isFinite(until) ? until : null,
    lastError: text(raw.lastError),
  };
}

// Active: the queue is doing something. Unfinished: active, or stopped on
// an error with lookups left.
export const isActive = (status: StoreStatus | null | undefined): boolean => !!status && status.state !== 'idle';
export const isUnfinished = (status: StoreStatus | null | undefined): boolean =>
  !!status && (isActive(status) || (status.total > status.done && status.lastError !== null));

export interface FetchAnswer {
  queued: number;
  alreadyFetched: number;
  noCode: number;
  cacheApplied: number;
  startedMs: number | null;
}

export function readFetchAnswer(value: unknown): FetchAnswer {
  const raw = record(value);
  const started = raw.startedMs;
  return {
    queued: count(raw.queued),
    alreadyFetched: count(raw.alreadyFetched),
    noCode: count(raw.noCode),
    cacheApplied: count(raw.cacheApplied),
    startedMs: typeof started === 'number' && Number.isFinite(started) && started > 0 ? started : null,
  };
}

export interface StoreSettings {
  consented: boolean;
  genres: boolean;
  allAgesOnly: boolean;
}

export function readStoreSettings(value: unknown): StoreSettings {
  const raw = record(value);
  return { consented: raw.consented === true, genres: raw.genres === true, allAgesOnly: raw.allAgesOnly === true };
}

// ---- works ----

export interface WorkRow {
  id: number;
  title?: unknown;
  cover_id?: unknown;
  rj_code?: unknown;
  dlsite_code?: unknown;
  dlsite_state?: unknown;
  metadata_missing?: unknown;
  circle?: unknown;
  voice_actors?: unknown;
  track_count?: unknown;
  work_type?: unknown;
}

// The work's store code: the first of its codes that can be looked up.
export function workCode(row: WorkRow): string | null {
  if (isFetchableCode(row.rj_code)) return row.rj_code;
  if (isFetchableCode(row.dlsite_code)) return row.dlsite_code;
  return null;
}

function blank(value: unknown): boolean {
  if (value === null || value === undefined) return true;
  if (typeof value === 'string') return value.trim() === '';
  if (Array.isArray(value)) return value.every(blank);
  return false;
}

// The row's own flag when it has one, else a blank circle or voice actors.
export function metadataMissing(row: WorkRow): boolean {
  if ('metadata_missing' in row && row.metadata_missing !== undefined) return !!row.metadata_missing;
  return blank(row.circle) || blank(row.voice_actors);
}

// Each work once, ids of 0 or below dropped.
function distinctWorks(rows: readonly WorkRow[]): WorkRow[] {
  const seen = new Set<number>();
  const out: WorkRow[] = [];
  for (const row of rows) {
    if (typeof row.id !== 'number' || !(row.id > 0) || seen.has(row.id)) continue;
    seen.add(row.id);
    out.push(row);
  }
  return out;
}

// The works a request looks up: those with a code and, unless forced,
// without a good store record or with missing metadata.
export function worksNeedingLookup(rows: readonly WorkRow[], force: boolean): number[] {
  return distinctWorks(rows)
    .filter((row) => workCode(row) !== null && (force || row.dlsite_state !== 'ok' || metadataMissing(row)))
    .map((row) => row.id);
}

export interface SourcePreview {
  ids: number[];
  recognized: number;
  audio: number;
  confirmedAudio: number;
  saved: number;
  unmatched: number;
}

export function sourcePreview(rows: readonly WorkRow[]): SourcePreview {
  const works = distinctWorks(rows);
  const coded = works.filter((row) => workCode(row) !== null);
  const saved = new Set<string>();
  for (const row of coded)
    if (row.dlsite_state === 'ok' || row.dlsite_state === 'not_found') saved.add(workCode(row)!.toUpperCase());
  return {
    ids: coded.map((row) => row.id),
    recognized: coded.length,
    audio: coded.filter((row) => count(row.track_count) > 0).length,
    confirmedAudio: coded.filter((row) => row.dlsite_state === 'ok' && row.work_type === 'SOU').length,
    saved: saved.size,
    unmatched: works.length - coded.length,
  };
}

// ---- the batch and the last result ----

export interface Counters {
  done: number;
  fetched: number;
  notFound: number;
  failed: number;
}

export const NO_COUNTERS: Readonly<Counters> = Object.freeze({ done: 0, fetched: 0, notFound: 0, failed: 0 });

export interface StoreBatch {
  ids: number[] | null;
  already: number;
  cacheApplied: number;
  noCode: number;
  carry: Counters;
  paused: boolean;
  left: number;
  refresh: boolean;
  startedAt?: number;
  missingOnly?: boolean;
}

export interface StoreSummary {
  fetched: number;
  notFound: number;
  failed: number;
  already: number;
  cacheApplied: number;
  noCode: number;
}

export interface LastResult extends StoreSummary {
  at: number;
}

// Positive safe integers of a list, or null when it is not a list.
export function cleanIds(value: unknown): number[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter((id): id is number => typeof id === 'number' && Number.isSafeInteger(id) && id > 0);
}

function cleanCounters(value: unknown): Counters {
  const raw = record(value);
  return { done: count(raw.done), fetched: count(raw.fetched), notFound: count(raw.notFound), failed: count(raw.failed) };
}

// A batch as stored: every count a finite number of zero or more, `paused`
// and `refresh` only when stored as true.
export function cleanBatch(value: unknown): StoreBatch | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const batch: StoreBatch = {
    ids: cleanIds(raw.ids),
    already: count(raw.already),
    cacheApplied: count(raw.cacheApplied),
    noCode: count(raw.noCode),
    carry: cleanCounters(raw.carry),
    paused: raw.paused === true,
    left: count(raw.left),
    refresh: raw.refresh === true,
  };
  if (typeof raw.startedAt === 'number' && Number.isFinite(raw.startedAt) && raw.startedAt > 0)
    batch.startedAt = raw.startedAt;
  if (typeof raw.missingOnly === 'boolean') batch.missingOnly = raw.missingOnly;
  return batch;
}

function cleanSummary(raw: Record<string, unknown>): StoreSummary {
  return {
    fetched: count(raw.fetched),
    notFound: count(raw.notFound),
    failed: count(raw.failed),
    already: count(raw.already),
    cacheApplied: count(raw.cacheApplied),
    noCode: count(raw.noCode),
  };
}

// A last result as stored; none without a positive time.
export function cleanLastResult(value: unknown): LastResult | null {
  const raw = record(value);
  const at = raw.at;
  if (typeof at !== 'number' || !Number.isFinite(at) || at <= 0) return null;
  return { ...cleanSummary(raw), at };
}

// A batch's summary: earlier runs' counters plus the status's.
export function batchSummary(batch: StoreBatch, status: Pick<Counters, 'fetched' | 'notFound' | 'failed'> = NO_COUNTERS) {
  return {
    fetched: batch.carry.fetched + status.fetched,
    notFound: batch.carry.notFound + status.notFound,
    failed: batch.carry.failed + status.failed,
    already: batch.already,
    cacheApplied: batch.cacheApplied,
    noCode: batch.noCode,
  } satisfies StoreSummary;
}

export interface Progress {
  done: number;
  total: number;
}

// The batch's progress: earlier runs plus the status; while paused, what
// was done and what was left.
export function batchProgress(batch: StoreBatch | null, status: StoreStatus | null): Progress {
  const carried = batch?.carry.done ?? 0;
  if (batch?.paused) return { done: carried, total: carried + batch.left };
  return { done: carried + (status?.done ?? 0), total: carried + (status?.total ?? 0) };
}

// Minutes left at one lookup every 2.5 s, at least 1.
export function etaMinutes(status: Pick<StoreStatus, 'done' | 'total'>): number {
  return Math.max(1, Math.ceil((Math.max(0, status.total - status.done) * 2.5) / 60));
}
