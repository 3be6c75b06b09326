// The track handed to the LAN server: the item's transcript as subtitle
// lines, one per display cue, with the best available translation.
import { coreApi } from '../ipc/api';
import { displayCues, type TranscriptPage, type TranscriptSentence, type Translations } from '../transcript/timeline';

export const MAX_LAN_PAGES = 5000;

export interface SubLine {
  startMs: number;
  endMs: number;
  jp: string;
  translation: string | null;
}

export interface NowPlayingInput {
  mediaId: number;
  title: string;
  durationMs: number;
  lines: SubLine[];
}

// The first target with a non-empty text, else any non-empty one.
export function pickTranslation(translations: Translations, targets: readonly string[]): string | null {
  for (const target of targets) {
    const text = translations[target];
    if (typeof text === 'string' && text !== '') return text;
  }
  for (const text of Object.values(translations)) if (typeof text === 'string' && text !== '') return text;
  return null;
}

export type TranscriptPageReader = (cursor: unknown) => Promise<unknown>;

export async function buildLanLines(
  mediaId: number,
  targets: readonly string[],
  readPage: TranscriptPageReader = (cursor) => coreApi.transcript(mediaId, cursor, null, [...targets]),
): Promise<SubLine[]> {
  const sentences: TranscriptSentence[] = [];
  let cursor: unknown = null;
  for (let page = 0; page < MAX_LAN_PAGES; page++) {
    const answer = (await readPage(cursor)) as TranscriptPage | null;
    if (Array.isArray(answer?.items)) sentences.push(...answer.items);
    cursor = answer?.next_cursor ?? null;
    if (cursor === null) break;
  }
  return displayCues(sentences).map((cue) => ({
    startMs: cue.display_start_ms,
    endMs: cue.display_end_ms,
    jp: cue.text,
    translation: pickTranslation(cue.translations, targets),
  }));
}
