import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import { OwnSubtitleDropToast } from './OwnSubtitleDropToast';
import { OwnSubtitleMenu } from './OwnSubtitleMenu';
import type { OwnSubtitleState } from './useOwnSubtitlesShown';

const attached = (track: string, applied: number, unmatched = 0) => ({ media_id: 3, track, language: 'ko', applied, unmatched });

interface ShellOptions {
  targets?: string[];
  attach?: (args: Record<string, unknown>) => unknown;
  state?: Partial<OwnSubtitleState>;
}

function ownShell({ targets = ['ko'], attach = () => attached('Track 1', 10), state = {} }: ShellOptions = {}) {
  return installAnsweringShell((command, args) => {
    if (command === 'translation_status') return translationStatus(pack('installed', 5, 5), null, { targets });
    if (command === 'subtitle_attach') return attach(args);
    if (command === 'subtitle_own_state') return { own: 0, parked: 0, machine: 0, ...state };
    return null;
  });
}

describe('own subtitles', () => {
  const page = viewTestPage();

  async function drop(shell: ReturnType<typeof ownShell>, paths: string[]) {
    page.render(<OwnSubtitleDropToast />);
    await waitFor(() => expect(shell.listenerCount('drag-drop')).toBe(1));
    await act(async () => shell.emit('drag-drop', { type: 'drop', paths }));
  }

  it('refuses a drop of more than 32 paths whole', async () => {
    const shell = ownShell();
    const paths = Array.from({ length: 33 }, (_, i) => (i === 5 ? '/d/a.SRT' : `/d/f${i}.wav`));
    await drop(shell, paths);
    expect((await screen.findByRole('status')).textContent).toBe('The subtitles could not be added');
    expect(shell.sent('subtitle_attach')).toEqual([]);
  });

  it('attaches each dropped subtitle file and reports each on its own line', async () => {
    const shell = ownShell({
      targets: [],
      attach: (args) => {
        if (args.path === '/d/two.vtt') throw 'SUBTITLE_NO_TRACK';
        return attached('Track <b>1</b>', 12, 2);
      },
    });
    await drop(shell, ['/d/one.srt', '/d/cover.jpg', '/d/two.vtt']);
    const toast = await screen.findByRole('status');
    expect([...toast.querySelectorAll('p')].map((line) => line.textContent)).toEqual([
      'Track <b>1</b> · 12 lines added (2 lines with no matching time left out)',
      'two.vtt — No track with a matching name. Open the track, then add the file',
    ]);
    expect(toast.querySelector('b')).toBeNull();
    expect(shell.sent('subtitle_attach')).toEqual([
      { mediaId: null, path: '/d/one.srt', languages: ['ko'] },
      { mediaId: null, path: '/d/two.vtt', languages: ['ko'] },
    ]);
  });

  it('leaves a drop without subtitle files alone and hides the toast 7 s after it changed', async () => {
    const shell = ownShell();
    await drop(shell, ['/d/track.wav']);
    expect(shell.sent('subtitle_attach')).toEqual([]);
    expect(screen.queryByRole('status')).toBeNull();
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await act(async () => shell.emit('drag-drop', { type: 'drop', paths: ['/d/x.lrc'] }));
      await screen.findByRole('status');
      await act(() => vi.advanceTimersByTimeAsync(6_900));
      screen.getByRole('status');
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(screen.queryByRole('status')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('works on Korean without targets and shows no language select', async () => {
    const shell = ownShell();
    page.render(<OwnSubtitleMenu mediaId={3} targets={[]} />);
    expect(screen.queryByRole('combobox')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Add a subtitle file…' })));
    expect(shell.sent('subtitle_attach')).toEqual([{ mediaId: 3, path: null, languages: ['ko'] }]);
    await screen.findByText('Track 1 · 10 lines added');
    expect(shell.sent('subtitle_own_state')[0]).toEqual({ mediaId: 3, language: 'ko' });
  });

  it('puts the chosen language first', async () => {
    const shell = ownShell();
    page.render(<OwnSubtitleMenu mediaId={3} targets={['en', 'ko']} />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'ko' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Add a subtitle file…' })));
    expect(shell.sent('subtitle_attach')[0].languages).toEqual(['ko', 'en']);
  });

  it.each([
    ['no own and no parked lines', { machine: 4 }, false, false],
    ['parked lines without machine lines', { parked: 3 }, true, false],
    ['own and machine lines', { own: 3, machine: 4 }, true, true],
  ])('with %s shows remove %s and the choice %s', async (_name, state, remove, choose) => {
    const shell = ownShell({ state });
    page.render(<OwnSubtitleMenu mediaId={3} targets={['ko']} />);
    await waitFor(() => expect(page.client.getQueryData(['transcript', 3, 'own-state', 'ko'])).toBeDefined());
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await waitFor(() => {
      expect(!!screen.queryByRole('button', { name: 'Remove my subtitles' })).toBe(remove);
      expect(!!screen.queryByRole('group', { name: 'Subtitles shown' })).toBe(choose);
    });
    if (choose) {
      expect((screen.getByRole('radio', { name: 'Mine' }) as HTMLInputElement).checked).toBe(true);
      await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'AI' })));
      expect(shell.sent('subtitle_own_show')).toEqual([{ mediaId: 3, language: 'ko', mine: false }]);
    }
    if (remove) {
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove my subtitles' })));
      await screen.findByText('My subtitles were removed');
    }
  });
});
