// The answer of `parse_filenames`: counts and the rows read from names.
import type { ParsedRow } from '../ipc/commands.generated';
export type { ParsedRow };

export interface ParseAnswer {
  scanned: number;
  matched: number;
  applied: number;
  rows: ParsedRow[];
}

// The dialog's table never shows more rows than this.
export const SHOWN_ROWS = 60;

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const text = (value: unknown) => (typeof value === 'string' ? value : null);
const texts = (value: unknown) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

export function readParseAnswer(value: unknown): ParseAnswer {
  const record = (value !== null && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  const rows = Array.isArray(record.rows) ? record.rows : [];
  return {
    scanned: count(record.scanned),
    matched: count(record.matched),
    applied: count(record.applied),
    rows: rows
      .filter((row): row is Record<string, unknown> => row !== null && typeof row === 'object')
      .map((row) => ({
        media_id: count(row.media_id),
        file_name: text(row.file_name) ?? '',
        title: text(row.title),
        date: text(row.date),
        rating: typeof row.rating === 'number' ? row.rating : null,
        performers: texts(row.performers),
        studio: text(row.studio),
        tags: texts(row.tags),
      })),
  };
}
