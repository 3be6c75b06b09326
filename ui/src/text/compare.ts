// Whether a work's original title says something its shown title does not.

const SEPARATORS = /[\p{White_Space}\p{P}\p{S}]+/gu;

// Compatibility-normalised, lower case, without white space, punctuation or
// symbols: "ＡＢＣ・ｄｅｆ!" and "abc def" fold alike.
export function foldForCompare(text: string): string {
  return text.normalize('NFKC').toLowerCase().replace(SEPARATORS, '');
}

// True when the original title is worth a second line: it folds to
// something and the folded title does not already contain it.
export function showsOriginalTitle(original: string | null | undefined, title: string | null | undefined): boolean {
  if (!original) return false;
  const folded = foldForCompare(original);
  if (folded === '') return false;
  return !foldForCompare(title ?? '').includes(folded);
}
