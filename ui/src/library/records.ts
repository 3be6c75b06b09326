// The list pages and items the grids read, as the browsing commands answer
// them. Answers are read defensively: a missing list is empty, a missing
// number is 0, a missing cursor is the end of the list.
import type { NamedTag } from '../text';
import type { ListFilter } from '../ipc/commands.generated';
export type { ListFilter };

export type Cursor = unknown;

export interface MediaTag extends NamedTag {
  id: number;
}

export interface MediaItem {
  id: number;
  kind: 'audio' | 'video' | 'image' | string;
  title: string;
  duration_ms: number | null;
  resume_ms: number | null;
  play_count: number;
  favorite: boolean;
  duplicate: 'exact' | 'near' | null;
  duplicate_group: number | null;
  created_ms: number;
  has_sprite: boolean;
  work_id: number | null;
  tags: MediaTag[];
}

export interface MediaPage {
  items: MediaItem[];
  total: number;
  start_index: number;
  snapshot: Cursor;
  next_cursor: Cursor | null;
  prev_cursor: Cursor | null;
}

export interface Work {
  id: number;
  title: string;
  original_title: string | null;
  cover_id: number | null;
  rj_code: string | null;
  circle: string | null;
  voice_actors: string | null;
  track_count: number;
  subtitle_ready: number;
  ai_status: string;
  dlsite_state: string | null;
}

export interface WorksPage {
  items: Work[];
  total: number;
  next_offset: number | null;
}

type Raw = Record<string, unknown>;

const record = (value: unknown): Raw => (value && typeof value === 'object' ? (value as Raw) : {});
const num = (value: unknown, fallback = 0): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const numOrNull = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const present = (value: unknown): Cursor | null => (value === undefined || value === null ? null : value);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function readTag(value: unknown): MediaTag {
  const raw = record(value);
  return { id: num(raw.id), name: text(raw.name), namespace: text(raw.namespace), key: text(raw.key) };
}

export function readMediaItem(value: unknown): MediaItem {
  const raw = record(value);
  const duplicate = raw.duplicate === 'exact' || raw.duplicate === 'near' ? raw.duplicate : null;
  return {
    id: num(raw.id),
    kind: text(raw.kind),
    title: text(raw.title),
    duration_ms: numOrNull(raw.duration_ms),
    resume_ms: numOrNull(raw.resume_ms),
    play_count: num(raw.play_count),
    favorite: raw.favorite === true,
    duplicate,
    duplicate_group: numOrNull(raw.duplicate_group),
    created_ms: num(raw.created_ms),
    has_sprite: raw.has_sprite === true,
    work_id: numOrNull(raw.work_id),
    tags: list(raw.tags).map(readTag),
  };
}

export function readMediaPage(value: unknown): MediaPage {
  const raw = record(value);
  return {
    items: list(raw.items).map(readMediaItem),
    total: num(raw.total),
    start_index: num(raw.start_index),
    snapshot: present(raw.snapshot),
    next_cursor: present(raw.next_cursor),
    prev_cursor: present(raw.prev_cursor),
  };
}

export function readWork(value: unknown): Work {
  const raw = record(value);
  return {
    id: num(raw.id),
    title: text(raw.title),
    original_title: textOrNull(raw.original_title),
    cover_id: numOrNull(raw.cover_id),
    rj_code: textOrNull(raw.rj_code),
    circle: textOrNull(raw.circle),
    voice_actors: textOrNull(raw.voice_actors),
    track_count: num(raw.track_count),
    subtitle_ready: num(raw.subtitle_ready),
    ai_status: text(raw.ai_status) || 'NONE',
    dlsite_state: textOrNull(raw.dlsite_state),
  };
}

export function readWorksPage(value: unknown): WorksPage {
  const raw = record(value);
  return { items: list(raw.items).map(readWork), total: num(raw.total), next_offset: numOrNull(raw.next_offset) };
}

// True when any part of the filter narrows the list (the folder aside):
// text, scene search, subtitles, kind, tag, favourites, needs-review,
// duplicates, person, circle, missing credit or work type.
export function filterActive(filter: ListFilter): boolean {
  return (
    (filter.query ?? '').trim() !== '' ||
    Array.isArray(filter.semantic_ids) ||
    filter.subtitle_ready === true ||
    (filter.kind ?? null) !== null ||
    (filter.tag_id ?? null) !== null ||
    filter.favorite === true ||
    filter.needs_review === true ||
    filter.duplicates === true ||
    (filter.person_id ?? null) !== null ||
    (filter.circle_id ?? null) !== null ||
    (filter.missing ?? null) !== null ||
    (filter.work_type ?? null) !== null
  );
}
