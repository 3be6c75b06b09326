import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import { buildLanLines } from './lanLines';
import { LanPanel } from './LanPanel';
import { encodeQrCode, QR_TOO_LONG } from './qrCode';
import { QrCodeImage } from './QrCodeImage';

const sentence = (id: number, fields: Record<string, unknown>) => ({
  id,
  start_ms: id * 1000,
  end_ms: id * 1000 + 900,
  display_start_ms: id * 1000,
  display_end_ms: id * 1000 + 900,
  text: `line ${id}`,
  ...fields,
});

describe('LAN lines', () => {
  it('gives one line per cue, follows the cursor, and picks the translation by target', async () => {
    const pages: Record<string, unknown> = {
      start: {
        items: [
          sentence(1, { translations: { en: '', ko: 'ko one' } }),
          sentence(2, {
            cues: [
              { display_start_ms: 2000, display_end_ms: 2400, text: 'a', translations: { en: 'en a', ko: 'ko a' } },
              { display_start_ms: 2400, display_end_ms: 2900, text: 'b', translations: null },
            ],
          }),
        ],
        next_cursor: 'next',
      },
      next: { items: [sentence(3, {})], next_cursor: null },
    };
    const read = vi.fn(async (cursor: unknown) => pages[cursor === null ? 'start' : String(cursor)]);
    const lines = await buildLanLines(9, ['en', 'ko'], read);
    expect(lines).toEqual([
      { startMs: 1000, endMs: 1900, jp: 'line 1', translation: 'ko one' },
      { startMs: 2000, endMs: 2400, jp: 'a', translation: 'en a' },
      { startMs: 2400, endMs: 2900, jp: 'b', translation: null },
      { startMs: 3000, endMs: 3900, jp: 'line 3', translation: null },
    ]);
    expect(read).toHaveBeenCalledTimes(2);
  });
});

describe('QR code', () => {
  const version = (text: string) => (encodeQrCode(text).size - 17) / 4;

  it('takes the smallest version that holds the bytes at level M', () => {
    // Version 1 holds 14 bytes at M, version 2 holds 26.
    expect(version('a'.repeat(14))).toBe(1);
    expect(version('a'.repeat(15))).toBe(2);
    expect(version('a'.repeat(26))).toBe(2);
    expect(version('a'.repeat(27))).toBe(3);
    // Multi-byte text counts its UTF-8 bytes: 5 kana are 15 bytes.
    expect(version('あいうえお')).toBe(2);
    // Version 40 holds 2331 bytes at M.
    expect(version('a'.repeat(2331))).toBe(40);
    expect(() => encodeQrCode('a'.repeat(2332))).toThrow(QR_TOO_LONG);
  });

  // The error-correction level as the symbol's own format information
  // says it (the copy beside the top-left finder, mask pattern removed).
  const level = (text: string) => {
    const { modules } = encodeQrCode(text);
    const bit = (i: number) => {
      if (i < 6) return modules[i][8];
      if (i === 6) return modules[7][8];
      if (i === 7) return modules[8][8];
      if (i === 8) return modules[8][7];
      return modules[8][14 - i];
    };
    let bits = 0;
    for (let i = 0; i < 15; i++) if (bit(i)) bits |= 1 << i;
    return ['M', 'L', 'H', 'Q'][((bits ^ 0x5412) >> 13) & 3];
  };

  it('raises the level to Q and H while the data still fits the version', () => {
    // Version 1 holds 14 bytes at M, 11 at Q, 7 at H; version 2 holds 20 at Q, 14 at H.
    const cases: [string, number, string][] = [
      ['a'.repeat(14), 1, 'M'],
      ['a'.repeat(11), 1, 'Q'],
      ['a'.repeat(7), 1, 'H'],
      ['a'.repeat(15), 2, 'Q'],
      ['http://192.168.1.5:8765/#tok', 3, 'Q'],
    ];
    for (const [text, v, l] of cases) expect([version(text), level(text)], text).toEqual([v, l]);
  });

});

describe('LAN panel', () => {
  const page = viewTestPage();
  const running = { running: true, info: { ip: '192.168.1.5', port: 8765, url: 'http://192.168.1.5:8765/#tok', token: 'tok' } };

  function backend(state: { status: unknown; start?: () => unknown }) {
    return installAnsweringShell((command, args) => {
      if (command === 'lan_status') return state.status;
      if (command === 'lan_start') return state.start ? state.start() : null;
      if (command === 'lan_update' || command === 'lan_stop') return null;
      if (command === 'list_transcript')
        return { items: [sentence(args.mediaId as number, { translations: null })], next_cursor: null };
      if (command === 'translation_status') return translationStatus(pack('installed', 1, 1), null, { targets: ['en'] });
      return null;
    });
  }

  it('draws a 180 px square with a quiet zone of 4, and nothing for an overlong text', () => {
    const view = page.render(<QrCodeImage text="http://192.168.1.5:8765/#tok" label="qr" />);
    const svg = document.querySelector('svg')!;
    const size = encodeQrCode('http://192.168.1.5:8765/#tok').size;
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['180', '180']);
    expect(svg.getAttribute('viewBox')).toBe(`0 0 ${size + 8} ${size + 8}`);
    expect(svg.getAttribute('shape-rendering')).toBe('crispEdges');
    // The top-left finder pattern starts at the quiet zone's edge.
    expect(svg.querySelector('path')!.getAttribute('d')).toMatch(/^M4 4h1v1h-1z/);
    view.rerender(<QrCodeImage text={'a'.repeat(3000)} label="qr" />);
    expect(document.querySelector('svg')).toBeNull();
  });

  it('follows the viewer with lan_update while running, never restarting', async () => {
    const shell = backend({ status: running });
    const view = page.render(<LanPanel mediaId={1} title="One" />);
    await vi.waitFor(() => expect(shell.sent('lan_update')).toHaveLength(1));
    view.rerender(<LanPanel mediaId={2} title="Two" />);
    await vi.waitFor(() => expect(shell.sent('lan_update')).toHaveLength(2));
    expect(shell.sent('lan_update')[1]).toEqual({
      track: { mediaId: 2, title: 'Two', durationMs: 0, lines: [{ startMs: 2000, endMs: 2900, jp: 'line 2', translation: null }] },
    });
    expect(shell.sent('lan_start')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: /Listen on phone/ }));
    await screen.findByText('http://192.168.1.5:8765/#tok');
    screen.getByRole('img', { name: 'http://192.168.1.5:8765/#tok' });
  });

  it('shows the address without a code when it is too long for one', async () => {
    const url = `http://192.168.1.5:8765/#${'t'.repeat(3000)}`;
    backend({ status: { running: true, info: { ip: '192.168.1.5', port: 8765, url, token: 't'.repeat(3000) } } });
    page.render(<LanPanel mediaId={1} title="One" />);
    fireEvent.click(screen.getByRole('button', { name: /Listen on phone/ }));
    await screen.findByText(url);
    expect(document.querySelector('svg.qr-code')).toBeNull();
  });

  it('shows a refused start as its message, never the bare code', async () => {
    backend({
      status: { running: false, info: null },
      start: () => {
        throw 'NO_LAN';
      },
    });
    page.render(<LanPanel mediaId={1} title="One" />);
    fireEvent.click(screen.getByRole('button', { name: /Listen on phone/ }));
    const startButton = (await screen.findAllByRole('button', { name: /Listen on phone/ })).at(-1)!;
    await act(async () => fireEvent.click(startButton));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toMatch(/No home-network address found/);
    expect(alert.textContent).not.toContain('NO_LAN');
  });
});
