// The studio's backend answers, read into plain records, and the small
// rules its views share: the shown title, the QA tally and the height of a
// line's text field.

export interface StudioProject {
  id: number;
  work_id: number;
  code: string | null;
  work_title: string;
  target_lang: string;
  rights: string;
  rights_note: string | null;
  status: string;
  lines: number;
  machine: number;
  edited: number;
  locked: number;
}

export interface StudioLine {
  span_id: number;
  media_id: number;
  track: string;
  start_ms: number;
  source: string;
  machine: string | null;
  edit: string | null;
  note: string | null;
  locked: boolean;
}

export interface QaIssue {
  span_id: number;
  code: string;
  severity: string;
}

export interface GlossaryTerm {
  id: number;
  source: string;
  target: string;
  scope: string;
}

export interface PackResult {
  work_title: string;
  language: string;
  matched: number;
  tracks: number;
  lines: number;
  files_written: number;
  unmatched: string[];
  too_large: string[];
}

export interface StudioWork {
  id: number;
  title: string;
  code: string | null;
  circle: string | null;
}

type Raw = Record<string, unknown>;

const record = (value: unknown): Raw => (value && typeof value === 'object' ? (value as Raw) : {});
const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function readProject(value: unknown): StudioProject {
  const raw = record(value);
  return {
    id: num(raw.id),
    work_id: num(raw.work_id),
    code: textOrNull(raw.code),
    work_title: text(raw.work_title),
    target_lang: text(raw.target_lang),
    rights: text(raw.rights),
    rights_note: textOrNull(raw.rights_note),
    status: text(raw.status) || 'draft',
    lines: num(raw.lines),
    machine: num(raw.machine),
    edited: num(raw.edited),
    locked: num(raw.locked),
  };
}

export function readLine(value: unknown): StudioLine {
  const raw = record(value);
  return {
    span_id: num(raw.span_id),
    media_id: num(raw.media_id),
    track: text(raw.track),
    start_ms: num(raw.start_ms),
    source: text(raw.source),
    machine: typeof raw.machine === 'string' ? raw.machine : null,
    edit: typeof raw.edit === 'string' ? raw.edit : null,
    note: typeof raw.note === 'string' ? raw.note : null,
    locked: raw.locked === true,
  };
}

export function readIssue(value: unknown): QaIssue {
  const raw = record(value);
  return { span_id: num(raw.span_id), code: text(raw.code), severity: text(raw.severity) };
}

export function readTerm(value: unknown): GlossaryTerm {
  const raw = record(value);
  return { id: num(raw.id), source: text(raw.source), target: text(raw.target), scope: text(raw.scope) };
}

// A cancelled file dialog answers null: no result.
export function readPackResult(value: unknown): PackResult | null {
  if (value === null || value === undefined) return null;
  const raw = record(value);
  return {
    work_title: text(raw.work_title),
    language: text(raw.language),
    matched: num(raw.matched),
    tracks: num(raw.tracks),
    lines: num(raw.lines),
    files_written: num(raw.files_written),
    unmatched: list(raw.unmatched).filter((name): name is string => typeof name === 'string'),
    too_large: list(raw.too_large).filter((name): name is string => typeof name === 'string'),
  };
}

export function readStudioWorks(value: unknown): StudioWork[] {
  return list(record(value).items).map((item) => {
    const raw = record(item);
    return { id: num(raw.id), title: text(raw.title), code: textOrNull(raw.rj_code), circle: textOrNull(raw.circle) };
  });
}

export const readList =
  <T>(read: (value: unknown) => T) =>
  (value: unknown): T[] =>
    list(value).map(read);

// The product code is shown only when the title does not already carry it.
export function shownCode(code: string | null, title: string): string | null {
  return code && !title.includes(code) ? code : null;
}

export function qaTally(issues: readonly QaIssue[]): { errors: number; warnings: number } {
  const errors = issues.filter((issue) => issue.severity === 'error').length;
  return { errors, warnings: issues.length - errors };
}

// One row per 20 characters, between 2 and 6.
export function lineFieldRows(text: string): number {
  return Math.min(6, Math.max(2, Math.ceil(text.length / 20)));
}

// What a line's field starts from and what counts as unchanged.
export function lineBaseText(line: Pick<StudioLine, 'edit' | 'machine'>): string {
  return line.edit ?? line.machine ?? '';
}

// The tracks, in line order, none of whose lines has text to export (an
// edit, else a machine translation, that is not blank): their subtitle files
// hold no line.
export function tracksWithoutText(lines: readonly Pick<StudioLine, 'media_id' | 'track' | 'edit' | 'machine'>[]): string[] {
  const order: number[] = [];
  const titles = new Map<number, string>();
  const written = new Set<number>();
  for (const line of lines) {
    if (!titles.has(line.media_id)) {
      order.push(line.media_id);
      titles.set(line.media_id, line.track);
    }
    const text = line.edit ?? (line.machine || '');
    if (text.trim() !== '') written.add(line.media_id);
  }
  return order.filter((id) => !written.has(id)).map((id) => titles.get(id) ?? '');
}

// The folder of a written file's path.
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : path;
}

export const TARGET_LANGS = ['en', 'ko', 'zh', 'zh-hant', 'ja', 'es', 'fr', 'de'] as const;
export const RIGHTS = ['own_work', 'licensed', 'personal'] as const;
export const STATUSES = ['draft', 'review', 'final'] as const;
export const EXPORT_FORMATS = ['srt', 'vtt', 'ass', 'lrc', 'txt', 'tsv'] as const;
