// Cuts a text into sentences so that lines break between them: after each
// "。", "．", "！" or "？", and after each ".", "!" or "?" followed by white
// space. `spaced` says white space separated a sentence from the one
// before it. A text without such a cut stays one sentence.
export interface Sentence {
  text: string;
  spaced: boolean;
}

const WIDE_ENDS = '。．！？';
const NARROW_ENDS = '.!?';
const SPACE = /\s/;

export function splitSentences(text: string): Sentence[] {
  const sentences: Sentence[] = [];
  let start = 0;
  let spaced = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    const next = text[i + 1] ?? '';
    if (!WIDE_ENDS.includes(c) && !(NARROW_ENDS.includes(c) && SPACE.test(next))) continue;
    sentences.push({ text: text.slice(start, i + 1), spaced });
    let after = i + 1;
    while (after < text.length && SPACE.test(text[after])) after += 1;
    spaced = after > i + 1;
    start = after;
    i = after - 1;
  }
  if (start < text.length) sentences.push({ text: text.slice(start), spaced });
  return sentences;
}
