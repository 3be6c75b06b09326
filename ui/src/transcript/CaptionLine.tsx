// The lines of one sentence or cue in the chosen view: the Japanese line,
// the translations of the targets, or both. Every text is shown as text.
import type { TranscriptView } from '../storage/keys';
import type { Translations } from './timeline';

export interface CaptionPiece {
  text: string;
  lang: string;
  prefix: string | null;
  untranslated: boolean;
  pending: boolean;
}

export interface CaptionSource {
  text: string;
  translations?: Translations | null;
}

// The language tag of a target code.
export const langTag = (code: string): string => (code === 'zh' ? 'zh-Hans' : code);

const piece = (text: string, lang: string, extra: Partial<CaptionPiece> = {}): CaptionPiece => ({
  text,
  lang,
  prefix: null,
  untranslated: false,
  pending: false,
  ...extra,
});

export function translationsOf(source: CaptionSource, targets: readonly string[]): [string, string][] {
  const translations = source.translations ?? {};
  const shown: [string, string][] = [];
  for (const target of targets) {
    const text = translations[target];
    if (typeof text === 'string' && text.trim() !== '') shown.push([target, text]);
  }
  return shown;
}

export function captionPieces(
  source: CaptionSource,
  targets: readonly string[],
  view: TranscriptView,
  reserve: boolean,
): CaptionPiece[] {
  const translations = translationsOf(source, targets);
  const pieces: CaptionPiece[] = [];
  if (!(view === 'translation' && translations.length > 0))
    pieces.push(piece(source.text, 'ja', { untranslated: view === 'translation' }));
  if (view === 'source') return pieces;
  const prefixed = translations.length > 1;
  for (const [target, text] of translations)
    pieces.push(piece(text, langTag(target), { prefix: prefixed ? target.toUpperCase() : null }));
  if (reserve && view === 'both') {
    const translated = new Set(translations.map(([target]) => target));
    for (const target of targets)
      if (!translated.has(target)) pieces.push(piece('', langTag(target), { pending: true }));
  }
  return pieces;
}

export interface CaptionLineProps {
  source: CaptionSource;
  targets: readonly string[];
  view: TranscriptView;
  reserve?: boolean;
}

export function CaptionLine({ source, targets, view, reserve = false }: CaptionLineProps) {
  return (
    <>
      {captionPieces(source, targets, view, reserve).map((line, index) => {
        const classes = ['caption-text'];
        if (line.untranslated) classes.push('untranslated');
        if (line.pending) classes.push('pending');
        return (
          <span key={index} className={classes.join(' ')} lang={line.lang} aria-hidden={line.pending || undefined}>
            {line.prefix !== null ? <span className="caption-prefix">{line.prefix} </span> : null}
            {line.text}
          </span>
        );
      })}
    </>
  );
}
