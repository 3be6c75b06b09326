// The organizer's evidence rows of a work and how the dialog labels them.
import type { MessageKey } from '../i18n';

export interface EvidenceRow {
  id: number;
  field: string;
  value: string;
  source: string;
  detail: string;
  confidence_bp: number;
  status: 'suggested' | 'accepted' | 'rejected' | string;
}

const AUDIO_TAG_FRAMES = ['TPE1', 'TPE2', 'TP1', 'TP2', 'IART', 'ARTIST', 'ALBUMARTIST', 'ALBUM ARTIST', 'ALBUM_ARTIST'];

export function readEvidence(answer: unknown): EvidenceRow[] {
  if (!Array.isArray(answer)) return [];
  const rows: EvidenceRow[] = [];
  for (const row of answer) {
    if (typeof row?.id !== 'number') continue;
    const text = (value: unknown) => (typeof value === 'string' ? value : '');
    rows.push({
      id: row.id,
      field: text(row.field),
      value: text(row.value),
      source: text(row.source),
      detail: text(row.detail),
      confidence_bp: typeof row.confidence_bp === 'number' ? row.confidence_bp : 0,
      status: text(row.status),
    });
  }
  return rows;
}

// A file row whose detail begins with an audio tag frame and a blank came
// from the file's tags, not its name.
export function sourceLabelKey(row: Pick<EvidenceRow, 'source' | 'detail'>): MessageKey {
  if (row.source === 'file' && AUDIO_TAG_FRAMES.some((frame) => row.detail.startsWith(`${frame} `))) return 'source.tag';
  return `source.${row.source}` as MessageKey;
}

export const confidencePercent = (basisPoints: number) => `${Math.round(basisPoints / 100)}%`;

// The credit fields in display order.
export const CREDIT_FIELDS = ['circle', 'voice_actor', 'illustrator', 'writer', 'composer'] as const;
export type CreditField = (typeof CREDIT_FIELDS)[number];
