// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { repairText } from './repairText';

// Garbled names made by Python's own codecs: the Shift_JIS bytes of each
// name read as Mac OS Roman and as code page 437.
type Readings = Record<string, { mac_roman: string | null; cp437: string | null }>;
const script = fileURLToPath(new URL('./testdata/garble.py', import.meta.url));
const garbled: Readings = JSON.parse(
  execFileSync('python3', [script, '音声ファイル', '音声', 'テスト録音', 'ファイ'], { encoding: 'utf8' }),
);

describe('repairText', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('repairs names misread through either table', () => {
    const { mac_roman: mac, cp437 } = garbled['音声ファイル'];
    expect(mac).toBe('âπê∫ÉtÉ@ÉCÉã');
    expect(cp437).toBe('ë╣É║âtâ@âCâï');
    expect(repairText(mac!)).toBe('音声ファイル');
    expect(repairText(cp437!)).toBe('音声ファイル');
    expect(repairText(garbled['テスト録音'].mac_roman!)).toBe('テスト録音');
    expect(repairText(`${garbled['テスト録音'].cp437!} (RJ01234567).mp3`)).toBe('テスト録音 (RJ01234567).mp3');
  });

  it('reads decomposed names (as macOS stores them) after composing them', () => {
    const decomposed = garbled['音声ファイル'].mac_roman!.normalize('NFD');
    expect(decomposed).not.toBe(garbled['音声ファイル'].mac_roman);
    expect(repairText(decomposed)).toBe('音声ファイル');
  });

  it('reads the currency sign as the euro byte of Mac OS Roman', () => {
    // 0x88 0xDB is 維 in Shift_JIS; the old table showed 0xDB as ¤.
    expect(repairText('ÉtÉ@ÉCà€')).toBe('ファイ維');
    expect(repairText('ÉtÉ@ÉCà¤')).toBe('ファイ維');
  });

  it('prefers the Mac OS Roman reading when both readings score alike', () => {
    // Through Mac OS Roman ファイ (three kana); through code page 437 腎拭燭
    // (three kanji): both accepted with every character Japanese.
    expect(repairText(garbled['ファイ'].mac_roman!)).toBe('ファイ');
    // The code page 437 garbling of the same name reads 液院韻 through Mac OS
    // Roman, which scores the same and so wins.
    expect(repairText(garbled['ファイ'].cp437!)).toBe('液院韻');
  });

  it.each([
    ['two kanji are not enough', garbled['音声'].mac_roman!],
    ['two kanji through code page 437', garbled['音声'].cp437!],
    ['one non-ASCII character', 'Café'],
    ['accented Latin words', 'Café crème brûlée à la carte'],
    ['German with box signs', 'Grüße ║ Straße'],
    // ファイ and a half-width ｱ: one non-ASCII character in four is not Japanese-looking.
    ['too few Japanese-looking characters', 'ÉtÉ@ÉC±'],
    ['kana already present', 'ファイル ÉtÉ@ÉC'],
    ['kanji already present', '音 âπê∫ÉtÉ@ÉCÉã'],
    ['iteration mark already present', '々 âπê∫ÉtÉ@ÉCÉã'],
    ['plain ASCII', 'RJ01234567 track 01.mp3'],
    ['empty', ''],
  ])('leaves the text unchanged: %s', (_, text) => {
    expect(repairText(text)).toBe(text);
  });

  it('answers a repeated text from memory and repairs nothing without a strict decoder', async () => {
    const Real = TextDecoder;
    let decoded = 0;
    vi.stubGlobal(
      'TextDecoder',
      class extends Real {
        decode(input?: AllowSharedBufferSource, options?: TextDecodeOptions) {
          decoded++;
          return super.decode(input, options);
        }
      },
    );
    const fresh = await import('./repairText');
    const mac = garbled['音声ファイル'].mac_roman!;
    expect(fresh.repairText(mac)).toBe('音声ファイル');
    const first = decoded;
    expect(first).toBeGreaterThan(0);
    expect(fresh.repairText(mac)).toBe('音声ファイル');
    expect(fresh.repairText(mac.normalize('NFD'))).toBe('音声ファイル');
    expect(decoded).toBe(first * 2);
    // Twenty thousand other names (one accented letter: remembered, never
    // decoded) push the first one out of memory.
    for (let i = 0; i < 20_000; i++) fresh.repairText(`É${i}`);
    expect(decoded).toBe(first * 2);
    expect(fresh.repairText(mac)).toBe('音声ファイル');
    expect(decoded).toBe(first * 3);

    vi.resetModules();
    vi.stubGlobal(
      'TextDecoder',
      class extends Real {
        constructor(label?: string, options?: TextDecoderOptions) {
          if (label === 'shift_jis') throw new RangeError('unsupported');
          super(label, options);
        }
      },
    );
    const bare = await import('./repairText');
    expect(bare.repairText(mac)).toBe(mac);
  });
});
