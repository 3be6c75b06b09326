// @vitest-environment node
// repairText over 100,000 library titles (mostly ASCII, some accented
// Latin, some garbled Japanese, some Japanese) against NFC alone over the
// same titles. Run with `npm run bench`.
import { bench, describe } from 'vitest';
import { MAC_ROMAN_HIGH } from './byteTables';
import { repairText } from './repairText';

// A small fixed-seed generator, so every run sees the same titles.
function generator(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const random = generator(88);
const pick = <T>(items: readonly T[]) => items[Math.floor(random() * items.length)];
const WORDS = ['night', 'rain', 'library', 'whisper', 'ear', 'cleaning', 'sleep', 'binaural', 'track', 'part'];
const LATIN = ['Café', 'crème', 'naïve', 'Übung', 'façade', 'señorita', 'déjà vu'];
const JAPANESE = ['音声ファイル', '夜の図書館', 'おやすみ', '耳かき', 'トラック'];
const MAC = Array.from(MAC_ROMAN_HIGH);

// Shift_JIS katakana (0x83 0x40-0x96) written through Mac OS Roman.
function garbledKatakana(length: number): string {
  let text = '';
  for (let i = 0; i < length; i++) {
    const trail = 0x40 + Math.floor(random() * 0x56);
    text += MAC[0x83 - 0x80] + (trail < 0x80 ? String.fromCharCode(trail === 0x7f ? 0x7e : trail) : MAC[trail - 0x80]);
  }
  return text;
}

function title(index: number): string {
  const roll = random();
  const words = `${pick(WORDS)} ${pick(WORDS)} ${String(index % 100).padStart(2, '0')}`;
  if (roll < 0.85) return `RJ0${100000 + index} ${words}.mp3`;
  if (roll < 0.92) return `${pick(LATIN)} ${words}`;
  if (roll < 0.97) return `${garbledKatakana(3 + (index % 6))} ${index}`;
  return `${pick(JAPANESE)} ${index}`;
}

const TITLES = Array.from({ length: 100_000 }, (_, i) => title(i));

describe('display text repair over 100,000 titles', () => {
  bench('normalize("NFC") alone', () => {
    let length = 0;
    for (const text of TITLES) length += text.normalize('NFC').length;
    if (length === 0) throw new Error('nothing measured');
  });

  bench('repairText (distinct titles, beyond the memory)', () => {
    let length = 0;
    for (const text of TITLES) length += repairText(text).length;
    if (length === 0) throw new Error('nothing measured');
  });

  const REPEATED = TITLES.slice(0, 2000);
  bench('repairText (2,000 titles shown again and again, 100,000 calls)', () => {
    let length = 0;
    for (let i = 0; i < 100_000; i++) length += repairText(REPEATED[i % 2000]).length;
    if (length === 0) throw new Error('nothing measured');
  });
});
