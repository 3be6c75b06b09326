// The timeline as plain text for the clipboard: one block per sentence,
// the Japanese line and then its translations, blocks apart by a blank line.
import type { TranscriptView } from '../storage/keys';
import { translationsOf } from './CaptionLine';
import type { TranscriptSentence } from './timeline';

export function transcriptText(sentences: readonly TranscriptSentence[], targets: readonly string[], view: TranscriptView): string {
  return sentences
    .map((sentence) => {
      const lines = [sentence.text];
      if (view !== 'source') for (const [, text] of translationsOf(sentence, targets)) lines.push(text);
      return lines.join('\n');
    })
    .join('\n\n');
}
