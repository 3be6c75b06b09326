// One typed accessor per value the interface keeps in local storage. Each
// read validates what it finds and answers the default for anything else;
// views use only these accessors, never raw keys.
import { isLocale, type Locale } from '../i18n/locales';
import { readItem, readJson, removeItem, writeItem, writeJson } from './local';

export const STORAGE_KEYS = {
  locale: 'ui.locale',
  workSort: 'qy.workSort',
  workType: 'qy.workType',
  workPicks: 'qy.workPicks.v1',
  dlsiteBatch: 'qy.dlsite.batch.v1',
  dlsiteLast: 'qy.dlsite.last.v1',
  playerRate: 'player.rate',
  playerVolume: 'player.volume',
  transcriptView: 'transcript.view',
  subtitleCc: 'subtitle.cc',
  viewerMode: 'viewer.mode',
  viewerAutohide: 'viewer.autohide',
  viewerArtPrefix: 'viewer.art.',
} as const;

function oneOf<T extends string>(values: readonly T[], value: string | null, fallback: T): T {
  return value !== null && (values as readonly string[]).includes(value) ? (value as T) : fallback;
}

// ui.locale: the language the user picked, or null (then the system decides).
export const storedLocale = {
  read: (): Locale | null => {
    const value = readItem(STORAGE_KEYS.locale);
    return isLocale(value) ? value : null;
  },
  write: (locale: Locale) => writeItem(STORAGE_KEYS.locale, locale),
};

export const WORK_SORTS = ['added', 'release_desc', 'release_asc'] as const;
export type WorkSort = (typeof WORK_SORTS)[number];
export const storedWorkSort = {
  read: (): WorkSort => oneOf(WORK_SORTS, readItem(STORAGE_KEYS.workSort), 'added'),
  write: (sort: WorkSort) => writeItem(STORAGE_KEYS.workSort, sort),
};

export const WORK_TYPE_MAX_CHARS = 64;
// qy.workType: a work type name, or null for all types.
export const storedWorkType = {
  read: (): string | null => {
    const value = readItem(STORAGE_KEYS.workType);
    if (value === null || value === '' || Array.from(value).length > WORK_TYPE_MAX_CHARS) return null;
    return value;
  },
  write: (type: string | null) => {
    if (type === null || type === '') removeItem(STORAGE_KEYS.workType);
    else writeItem(STORAGE_KEYS.workType, type);
  },
};

export const WORK_PICKS_MAX = 500;
// qy.workPicks.v1: picked work ids, positive safe integers, no repeats.
export function cleanWorkPicks(value: unknown): number[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<number>();
  for (const id of value) {
    if (seen.size >= WORK_PICKS_MAX) break;
    if (typeof id === 'number' && Number.isSafeInteger(id) && id > 0) seen.add(id);
  }
  return [...seen];
}
export const storedWorkPicks = {
  read: (): number[] => cleanWorkPicks(readJson(STORAGE_KEYS.workPicks)),
  write: (ids: readonly number[]) => writeJson(STORAGE_KEYS.workPicks, ids),
};

function jsonRecord(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

// qy.dlsite.batch.v1: the running store-fetch batch; removed when it ends.
export const storedDlsiteBatch = {
  read: (): Record<string, unknown> | null => jsonRecord(readJson(STORAGE_KEYS.dlsiteBatch)),
  write: (batch: Record<string, unknown> | null) => {
    if (batch === null) removeItem(STORAGE_KEYS.dlsiteBatch);
    else writeJson(STORAGE_KEYS.dlsiteBatch, batch);
  },
};

// qy.dlsite.last.v1: the last store-fetch result; removed when forgotten.
export const storedDlsiteLast = {
  read: (): Record<string, unknown> | null => jsonRecord(readJson(STORAGE_KEYS.dlsiteLast)),
  write: (result: Record<string, unknown> | null) => {
    if (result === null) removeItem(STORAGE_KEYS.dlsiteLast);
    else writeJson(STORAGE_KEYS.dlsiteLast, result);
  },
};

export const PLAYER_RATES = [0.75, 1, 1.25, 1.5, 2] as const;
export type PlayerRate = (typeof PLAYER_RATES)[number];
export const storedPlayerRate = {
  read: (): PlayerRate => {
    const value = readItem(STORAGE_KEYS.playerRate);
    const rate = value === null || value.trim() === '' ? NaN : Number(value);
    return (PLAYER_RATES as readonly number[]).includes(rate) ? (rate as PlayerRate) : 1;
  },
  write: (rate: PlayerRate) => writeItem(STORAGE_KEYS.playerRate, String(rate)),
};

// player.volume: 0 to 1; missing or not a number reads 1, others clamp.
export const storedPlayerVolume = {
  read: (): number => {
    const value = readItem(STORAGE_KEYS.playerVolume);
    const volume = value === null || value.trim() === '' ? NaN : Number(value);
    if (Number.isNaN(volume)) return 1;
    return Math.min(1, Math.max(0, volume));
  },
  write: (volume: number) => {
    if (Number.isFinite(volume)) writeItem(STORAGE_KEYS.playerVolume, String(Math.min(1, Math.max(0, volume))));
  },
};

export const TRANSCRIPT_VIEWS = ['source', 'translation', 'both'] as const;
export type TranscriptView = (typeof TRANSCRIPT_VIEWS)[number];
export const storedTranscriptView = {
  read: (): TranscriptView => oneOf(TRANSCRIPT_VIEWS, readItem(STORAGE_KEYS.transcriptView), 'both'),
  write: (view: TranscriptView) => writeItem(STORAGE_KEYS.transcriptView, view),
};

// "on"/"off" switches that anything but "off" reads as on.
function onOffSwitch(key: string) {
  return {
    read: (): boolean => readItem(key) !== 'off',
    write: (on: boolean) => writeItem(key, on ? 'on' : 'off'),
  };
}
export const storedSubtitleCc = onOffSwitch(STORAGE_KEYS.subtitleCc);
export const storedViewerAutohide = onOffSwitch(STORAGE_KEYS.viewerAutohide);

export const VIEWER_MODES = ['standard', 'theater', 'sleep'] as const;
export type ViewerMode = (typeof VIEWER_MODES)[number];
export const storedViewerMode = {
  read: (): ViewerMode => oneOf(VIEWER_MODES, readItem(STORAGE_KEYS.viewerMode), 'standard'),
  write: (mode: ViewerMode) => writeItem(STORAGE_KEYS.viewerMode, mode),
};

// viewer.art.<work id>: how a work's cover is fitted, zoomed and placed.
export interface CoverArt {
  fit: 'contain' | 'cover';
  zoom: number;
  x: number;
  y: number;
}
export const DEFAULT_COVER_ART: Readonly<CoverArt> = { fit: 'contain', zoom: 1, x: 50, y: 50 };

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function cleanCoverArt(value: unknown): CoverArt {
  const record = jsonRecord(value);
  if (!record) return { ...DEFAULT_COVER_ART };
  const { fit, zoom, x, y } = record;
  if (fit !== 'contain' && fit !== 'cover') return { ...DEFAULT_COVER_ART };
  if (![zoom, x, y].every((n) => typeof n === 'number' && Number.isFinite(n)))
    return { ...DEFAULT_COVER_ART };
  return { fit, zoom: clamp(zoom as number, 1, 3), x: clamp(x as number, 0, 100), y: clamp(y as number, 0, 100) };
}
export const storedCoverArt = {
  read: (workId: number): CoverArt => cleanCoverArt(readJson(STORAGE_KEYS.viewerArtPrefix + workId)),
  write: (workId: number, art: CoverArt) => writeJson(STORAGE_KEYS.viewerArtPrefix + workId, art),
};
