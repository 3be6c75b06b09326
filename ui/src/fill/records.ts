// The organizer's answers that the fill page shows.
export interface OrganizeStats {
  works: number;
  with_voice_actor: number;
  with_circle: number;
  voice_actors: number;
  circles: number;
}

export interface Suggestion {
  id: number;
  work_title: string;
  field: string;
  value: string;
  source: string;
  confidence_bp: number;
}

const record = (value: unknown) => (value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {});
const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const str = (value: unknown) => (typeof value === 'string' ? value : '');

export function readStats(value: unknown): OrganizeStats {
  const r = record(value);
  return {
    works: num(r.works),
    with_voice_actor: num(r.with_voice_actor),
    with_circle: num(r.with_circle),
    voice_actors: num(r.voice_actors),
    circles: num(r.circles),
  };
}

export function readSuggestions(value: unknown): Suggestion[] {
  if (!Array.isArray(value)) return [];
  return value.map(record).map((r) => ({
    id: num(r.id),
    work_title: str(r.work_title),
    field: str(r.field),
    value: str(r.value),
    source: str(r.source),
    confidence_bp: num(r.confidence_bp),
  }));
}

// Basis points as whole per cent: 8450 → 85.
export const wholePercent = (basisPoints: number) => Math.round(basisPoints / 100);

// The counts that one run of a fill action shows when it is done.
export type FillResult =
  | { kind: 'analyzed'; works: number; applied: number; suggested: number }
  | { kind: 'tagged'; scanned: number; performers: number; studios: number; tags: number };

export function readAnalyzed(value: unknown): FillResult {
  const r = record(value);
  return { kind: 'analyzed', works: num(r.works), applied: num(r.applied), suggested: num(r.suggested) };
}

export function readTagged(value: unknown): FillResult {
  const r = record(value);
  return {
    kind: 'tagged',
    scanned: num(r.scanned),
    performers: num(r.performers_linked),
    studios: num(r.studios_linked),
    tags: num(r.tags_linked),
  };
}
