// Display repair of names whose Shift_JIS bytes were once read as Mac OS
// Roman or code page 437 (archives packed on Japanese systems) and now
// arrive as runs of accented letters and box-drawing signs. Every other
// text is shown as it is.
import { CP437, MAC_ROMAN, encodeThrough, type ByteTable } from './byteTables';

const TABLES: readonly ByteTable[] = [MAC_ROMAN, CP437];

export function isKana(codePoint: number): boolean {
  return (codePoint >= 0x3040 && codePoint <= 0x30ff) || (codePoint >= 0x31f0 && codePoint <= 0x31ff);
}

export function isKanji(codePoint: number): boolean {
  return (
    (codePoint >= 0x3400 && codePoint <= 0x4dbf) ||
    (codePoint >= 0x4e00 && codePoint <= 0x9fff) ||
    (codePoint >= 0xf900 && codePoint <= 0xfaff) ||
    codePoint === 0x3005 ||
    codePoint === 0x3006
  );
}

const JAPANESE_SIGNS = new Set([0xa7, 0xa8, 0xb0, 0xb1, 0xb4, 0xb6, 0xd7, 0xf7]);

// Characters a Shift_JIS text is made of: kana, kanji, Japanese punctuation
// and full-width forms, and the symbols, Greek and Cyrillic of its tables.
function isJapaneseLooking(codePoint: number): boolean {
  return (
    isKana(codePoint) ||
    isKanji(codePoint) ||
    (codePoint >= 0x3000 && codePoint <= 0x303f) ||
    (codePoint >= 0xff01 && codePoint <= 0xff60) ||
    (codePoint >= 0x2010 && codePoint <= 0x2312) ||
    (codePoint >= 0x2500 && codePoint <= 0x266f) ||
    JAPANESE_SIGNS.has(codePoint) ||
    (codePoint >= 0x391 && codePoint <= 0x3c9) ||
    (codePoint >= 0x401 && codePoint <= 0x451)
  );
}

// The strict Shift_JIS decoder, or null when the runtime has none.
let decoder: TextDecoder | null | undefined;
function strictShiftJis(): TextDecoder | null {
  if (decoder === undefined) {
    try {
      decoder = new TextDecoder('shift_jis', { fatal: true });
    } catch {
      decoder = null;
    }
  }
  return decoder;
}

// Share of Japanese-looking characters among the non-ASCII ones of a
// decoded candidate, or null when the candidate is not convincing Japanese.
function japaneseScore(text: string): number | null {
  let nonAscii = 0;
  let kana = 0;
  let kanji = 0;
  let looking = 0;
  for (const char of text) {
    const codePoint = char.codePointAt(0)!;
    if (codePoint < 0x80) continue;
    nonAscii++;
    if (codePoint === 0xfffd) return null;
    if (isKana(codePoint)) kana++;
    else if (isKanji(codePoint)) kanji++;
    if (isJapaneseLooking(codePoint)) looking++;
  }
  const enoughJapanese = kana >= 2 || (kana >= 1 && kanji >= 1) || kanji >= 3;
  if (!enoughJapanese || looking * 10 < nonAscii * 9) return null;
  return looking / nonAscii;
}

function repairUncached(text: string): string {
  const normal = text.normalize('NFC');
  const chars = Array.from(normal);
  let nonAscii = 0;
  for (const char of chars) {
    const codePoint = char.codePointAt(0)!;
    if (codePoint < 0x80) continue;
    if (isKana(codePoint) || isKanji(codePoint)) return text;
    nonAscii++;
  }
  if (nonAscii < 2) return text;
  const sjis = strictShiftJis();
  if (!sjis) return text;

  let best: string | null = null;
  let bestScore = -1;
  for (const table of TABLES) {
    const bytes = encodeThrough(chars, table);
    if (!bytes) continue;
    let decoded: string;
    try {
      decoded = sjis.decode(bytes);
    } catch {
      continue;
    }
    const score = japaneseScore(decoded);
    // Strictly higher: on a tie the earlier table (Mac OS Roman) stays.
    if (score !== null && score > bestScore) {
      best = decoded;
      bestScore = score;
    }
  }
  return best ?? text;
}

// Results by input text. Views call this for every title on every render,
// so answers are kept: in two generations of at most CACHE_GENERATION
// entries each; when the newer one fills, the older one is dropped whole
// (cheaper than evicting single entries from a large Map).
const CACHE_GENERATION = 10_000;
let recent = new Map<string, string>();
let older = new Map<string, string>();

function remember(text: string, repaired: string): void {
  if (recent.size >= CACHE_GENERATION) {
    older = recent;
    recent = new Map();
  }
  recent.set(text, repaired);
}

const ASCII_ONLY = /^[\x00-\x7f]*$/;

// The Japanese text a garbled name stands for, or the text unchanged.
export function repairText(text: string): string {
  // Most names are plain ASCII: nothing to repair, nothing worth keeping.
  if (ASCII_ONLY.test(text)) return text;
  const known = recent.get(text);
  if (known !== undefined) return known;
  const kept = older.get(text);
  const repaired = kept ?? repairUncached(text);
  remember(text, repaired);
  return repaired;
}
