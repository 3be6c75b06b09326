// The item the viewer shows, as `get_media` answers it, and the people of
// an open work as `work_people` answers them.
import type { ItemTag } from '../tags';

type Raw = Record<string, unknown>;
const record = (value: unknown): Raw => (value && typeof value === 'object' ? (value as Raw) : {});
const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export interface ViewerMedia {
  id: number;
  kind: string;
  title: string;
  revision: number;
  favorite: boolean;
  work_id: number | null;
  duration_ms: number | null;
  resume_ms: number | null;
  play_count: number | null;
  subtitle_offset_ms: number | null;
  has_sprite: boolean;
  tags: ItemTag[];
}

export interface ViewerDetail {
  media: ViewerMedia;
  file_name: string | null;
  work_title: string | null;
  product_code: string | null;
  cover_id: number | null;
  track_number: number | null;
  subtitle_source: string | null;
}

function readTags(value: unknown): ItemTag[] {
  if (!Array.isArray(value)) return [];
  const tags: ItemTag[] = [];
  for (const row of value) {
    const raw = record(row);
    const id = num(raw.id);
    if (id === null) continue;
    tags.push({
      id,
      name: text(raw.name) ?? '',
      namespace: text(raw.namespace) ?? '',
      key: text(raw.key) ?? '',
      source: text(raw.source) ?? '',
    });
  }
  return tags;
}

export function readDetail(answer: unknown): ViewerDetail {
  const raw = record(answer);
  const media = record(raw.media);
  return {
    media: {
      id: num(media.id) ?? 0,
      kind: text(media.kind) ?? '',
      title: text(media.title) ?? '',
      revision: num(media.revision) ?? 0,
      favorite: media.favorite === true,
      work_id: num(media.work_id),
      duration_ms: num(media.duration_ms),
      resume_ms: num(media.resume_ms),
      play_count: num(media.play_count),
      subtitle_offset_ms: num(media.subtitle_offset_ms),
      has_sprite: media.has_sprite === true,
      tags: readTags(media.tags),
    },
    file_name: text(raw.file_name),
    work_title: text(raw.work_title),
    product_code: text(raw.product_code),
    cover_id: num(raw.cover_id),
    track_number: num(raw.track_number),
    subtitle_source: text(raw.subtitle_source),
  };
}

export interface PersonRef {
  id: number;
  name: string;
}

export interface WorkPeople {
  circle: PersonRef | null;
  voice_actors: PersonRef[];
  illustrators: PersonRef[];
  writers: PersonRef[];
  composers: PersonRef[];
  tags: PersonRef[];
  suggestions: number;
}

function refs(value: unknown): PersonRef[] {
  if (!Array.isArray(value)) return [];
  const out: PersonRef[] = [];
  for (const row of value) {
    const raw = record(row);
    const id = num(raw.id);
    if (id !== null) out.push({ id, name: text(raw.name) ?? '' });
  }
  return out;
}

export function readPeople(answer: unknown): WorkPeople {
  const raw = record(answer);
  const circle = refs(raw.circle ? [raw.circle] : [])[0] ?? null;
  return {
    circle,
    voice_actors: refs(raw.voice_actors),
    illustrators: refs(raw.illustrators),
    writers: refs(raw.writers),
    composers: refs(raw.composers),
    tags: refs(raw.tags),
    suggestions: num(raw.suggestions) ?? 0,
  };
}
