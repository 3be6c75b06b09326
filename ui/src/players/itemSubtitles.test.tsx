import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, renderHook, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell, installFakeShell } from '../ipc/testing';
import { queueOf } from '../subtitles/testing';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import { AudioPlayer, type AudioMedia } from './AudioPlayer';
import { subtitleProgress, transcribing, type ItemSummary } from './useItemSubtitles';
import { refreshDelay, useProgressRefresh } from './useProgressRefresh';
import { useWindowFullscreen } from './useWindowFullscreen';

const summary = (extra: Partial<ItemSummary> = {}): ItemSummary => ({
  tracks: 1,
  ready: 0,
  wanted: 0,
  running: 0,
  transcribed: 0,
  ...extra,
});

const line = (id: number, start: number) => ({
  id,
  start_ms: start,
  end_ms: start + 1000,
  display_start_ms: start,
  display_end_ms: start + 1000,
  text: `line ${id}`,
  translations: {},
});

describe('item subtitle progress', () => {
  it.each([
    ['no summary', undefined, false, false, null],
    ['never requested', summary(), false, false, null],
    ['all ready', summary({ wanted: 1, ready: 1, transcribed: 1 }), false, false, null],
    ['failed analysis', summary({ wanted: 1 }), true, false, null],
    ['paused queue', summary({ wanted: 1 }), false, true, 'Subtitles paused'],
    ['waiting for transcription', summary({ wanted: 1 }), false, false, 'Transcribing…'],
    ['running with nothing wanted', summary({ running: 1 }), false, false, 'Transcribing…'],
    [
      'translating counted lines',
      summary({ wanted: 1, transcribed: 1, lines_done: 3, lines_total: 40 }),
      false,
      false,
      'Translating 3/40',
    ],
    ['transcribed, lines not counted', summary({ wanted: 1, transcribed: 1 }), false, false, null],
  ])('%s', (_name, given, failed, paused, expected) => {
    const progress = subtitleProgress(given, failed, paused);
    const texts: Record<string, string> = {
      'status.subtitlesPaused': 'Subtitles paused',
      'subtitles.transcribing': 'Transcribing…',
      'subtitles.translatingProgress': `Translating ${progress?.params?.done}/${progress?.params?.total}`,
    };
    expect(progress && 'key' in progress ? texts[progress.key] : null).toBe(expected);
  });

  it.each([
    ['nothing running, still to transcribe', summary({ wanted: 1 }), { key: 'speech.waiting' }],
    ['a subtitle file being read', summary({ wanted: 1, running: 1 }), { key: 'subtitles.transcribing' }],
    ['paused first', summary({ wanted: 1 }), { key: 'status.subtitlesPaused' }],
  ])('waiting for the speech pack: %s', (name, given, expected) => {
    expect(subtitleProgress(given, false, name === 'paused first', true)).toEqual(expected);
  });

  it.each([
    [summary(), false],
    [summary({ wanted: 1 }), true],
    [summary({ running: 1 }), true],
    [summary({ wanted: 1, running: 1, transcribed: 1 }), false],
    [summary({ tracks: 1, ready: 1, transcribed: 1 }), false],
  ])('transcribing %o is %s', (given, expected) => {
    expect(transcribing(given)).toBe(expected);
  });
});

describe('transcript refresh on translation progress', () => {
  afterEach(() => {
    vi.useRealTimers();
    delete window.__CORVALE_SHELL__;
  });

  it.each([
    [true, 0, null, 0],
    [true, 5_000, 4_500, 1_500],
    [true, 5_000, 1_000, 0],
    [false, 5_000, null, 2_000],
    [false, 5_000, 4_900, 2_000],
  ])('spaced %s at %i after a refresh at %s waits %i ms', (spaced, now, last, expected) => {
    expect(refreshDelay(spaced, now, last)).toBe(expected);
  });

  function mount(spaced: boolean) {
    vi.useFakeTimers();
    const shell = installFakeShell();
    const client = new QueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    const hook = renderHook(({ id }) => useProgressRefresh(id, spaced), { wrapper, initialProps: { id: 7 } });
    const refreshes = () => invalidate.mock.calls.filter(([filters]) => filters?.queryKey?.[1] === 7).length;
    return { shell, hook, refreshes, invalidate };
  }

  it('refreshes at once, then at most every 2 s, absorbing events and ignoring other items', async () => {
    const { shell, refreshes, invalidate } = mount(true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    shell.emit('translation-progress', { media_id: 7, target: 'en', done: 1, total: 9 });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(refreshes()).toBe(1);

    await act(() => vi.advanceTimersByTimeAsync(500));
    shell.emit('translation-progress', { media_id: 7, target: 'en', done: 2, total: 9 });
    shell.emit('translation-progress', { media_id: 7, target: 'en', done: 3, total: 9 });
    shell.emit('translation-progress', { media_id: 8, target: 'en', done: 1, total: 9 });
    await act(() => vi.advanceTimersByTimeAsync(1_499));
    expect(refreshes()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(refreshes()).toBe(2);
    expect(invalidate).toHaveBeenCalledTimes(2);
  });

  it('waits 2 s after the first event without spacing, and stops with the item', async () => {
    const { shell, hook, refreshes } = mount(false);
    await act(() => vi.advanceTimersByTimeAsync(0));
    shell.emit('translation-progress', { media_id: 7, target: 'en', done: 1, total: 9 });
    await act(() => vi.advanceTimersByTimeAsync(1_999));
    expect(refreshes()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(refreshes()).toBe(1);

    shell.emit('translation-progress', { media_id: 7, target: 'en', done: 2, total: 9 });
    hook.rerender({ id: 8 });
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(refreshes()).toBe(1);
    hook.unmount();
    expect(shell.listenerCount('translation-progress')).toBe(0);
  });
});

describe('window full screen', () => {
  afterEach(() => {
    delete window.__CORVALE_SHELL__;
  });

  it('follows the window after resizes, switches through the shell and leaves full screen on unmount', async () => {
    let full = false;
    const shell = installAnsweringShell((command, args) => {
      if (command === 'plugin:window|is_fullscreen') return full;
      if (command === 'plugin:window|set_fullscreen') full = args.value as boolean;
      return null;
    });
    const hook = renderHook(() => useWindowFullscreen());
    await waitFor(() => expect(shell.sent('plugin:window|is_fullscreen')).toHaveLength(1));
    expect(hook.result.current.on).toBe(false);

    // Full screen entered elsewhere (the viewer's cover) shows after a resize.
    full = true;
    act(() => void window.dispatchEvent(new Event('resize')));
    await waitFor(() => expect(hook.result.current.on).toBe(true));

    act(() => hook.result.current.toggle());
    expect(hook.result.current.on).toBe(false);
    await waitFor(() => expect(shell.sent('plugin:window|set_fullscreen')).toEqual([{ value: false }]));
    act(() => hook.result.current.toggle());
    await waitFor(() => expect(shell.sent('plugin:window|set_fullscreen').at(-1)).toEqual({ value: true }));

    hook.unmount();
    expect(shell.sent('plugin:window|set_fullscreen').at(-1)).toEqual({ value: false });
    expect(full).toBe(false);
  });

  it('switches from the window state when the shown state lags it', async () => {
    let full = false;
    const shell = installAnsweringShell((command, args) => {
      if (command === 'plugin:window|is_fullscreen') return full;
      if (command === 'plugin:window|set_fullscreen') full = args.value as boolean;
      return null;
    });
    const hook = renderHook(() => useWindowFullscreen());
    await waitFor(() => expect(shell.sent('plugin:window|is_fullscreen')).toHaveLength(1));
    // The window went full screen with no resize read after the grant.
    full = true;
    act(() => hook.result.current.toggle());
    await waitFor(() => expect(shell.sent('plugin:window|set_fullscreen')).toEqual([{ value: false }]));
    await waitFor(() => expect(hook.result.current.on).toBe(false));
    expect(full).toBe(false);
  });

  it('leaves the window alone on unmount when it was not full screen', async () => {
    const shell = installAnsweringShell((command) => (command === 'plugin:window|is_fullscreen' ? false : null));
    const hook = renderHook(() => useWindowFullscreen());
    await waitFor(() => expect(shell.sent('plugin:window|is_fullscreen')).toHaveLength(1));
    hook.unmount();
    expect(shell.sent('plugin:window|set_fullscreen')).toEqual([]);
  });
});

type Answers = Record<string, unknown>;

function audioShell(answers: Answers) {
  return installAnsweringShell((command, args) => {
    if (command in answers) {
      const value = answers[command];
      if (value instanceof Error) throw value;
      return typeof value === 'function' ? (value as (a: unknown) => unknown)(args) : value;
    }
    switch (command) {
      case 'prepare_playback':
        return { url: 'media://localhost/a', token: 'a'.repeat(32), mime: 'audio/mpeg', kind: 'audio', playback_note: null };
      case 'get_waveform':
        return { peaks: [0.5], duration_ms: 60_000 };
      case 'translation_status':
        return translationStatus(pack('installed', 1000, 1000));
      case 'analysis_failures':
        return { files: [] };
      case 'subtitle_queue':
        return queueOf([]);
      case 'subtitle_summary':
        return summary();
      case 'list_transcript':
        return { items: [], next_cursor: null };
      default:
        return null;
    }
  });
}

const audio = (id: number, extra: Partial<AudioMedia> = {}): AudioMedia => ({
  id,
  title: `Track ${id}`,
  work_id: null,
  ...extra,
});

describe('audio player transcript', () => {
  const page = viewTestPage();
  beforeEach(() => localStorage.setItem('transcript.view', 'both'));

  it.each<[string, Answers, string[]]>([
    ['offers to make subtitles when none were asked for', {}, ['No subtitles', 'Make subtitles']],
    [
      'says subtitle files beside the track are read when subtitles are made',
      { list_transcript: { items: [], next_cursor: null, subtitle_files: true } },
      ['Subtitle files found; they are read when subtitles are made', 'Make subtitles'],
    ],
    [
      'shows the pack card while the pack is missing',
      { translation_status: translationStatus(pack('missing', 0, 1000)) },
      ['Needed: translation pack'],
    ],
    [
      'says translation cannot run with the pack but no runtime',
      { translation_status: translationStatus(pack('installed', 1000, 1000), null, { runtime_ready: false }) },
      ["Translation can't run on this device"],
    ],
    [
      'offers a retry after a failed analysis',
      { analysis_failures: { files: [{ media_id: 4 }] }, subtitle_summary: summary({ wanted: 1 }) },
      ['Transcription failed', 'Retry'],
    ],
    ['waits while subtitles are wanted', { subtitle_summary: summary({ wanted: 1, transcribed: 1 }) }, ['Preparing subtitles…']],
    [
      'says so while the queue is paused',
      { subtitle_summary: summary({ wanted: 1 }), subtitle_queue: queueOf([], { paused: true }) },
      ['Subtitles paused'],
    ],
    [
      'shows a failed timeline',
      { subtitle_summary: summary({ wanted: 1, ready: 1, transcribed: 1 }), list_transcript: new Error('boom') },
      ["Couldn't load lines"],
    ],
    ['says a ready transcript is empty', { subtitle_summary: summary({ wanted: 1, ready: 1, transcribed: 1 }) }, ['No lines yet']],
  ])('%s', async (_name, answers, texts) => {
    audioShell(answers);
    page.render(<AudioPlayer media={audio(4)} holder={{ current: null }} />);
    const section = await screen.findByRole('region', { name: 'Transcript' });
    for (const text of texts) await waitFor(() => expect(within(section).getByText(text)).toBeTruthy());
  });

  it('retries a failed analysis for this item', async () => {
    const shell = audioShell({ analysis_failures: { files: [{ media_id: 4 }] } });
    page.render(<AudioPlayer media={audio(4)} holder={{ current: null }} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(shell.sent('retry_failed_analysis')).toEqual([{ mediaId: 4 }]));
  });

  it('shows the progress of its subtitles in the modes row', async () => {
    audioShell({ subtitle_summary: summary({ wanted: 1, transcribed: 1, lines_done: 5, lines_total: 20 }) });
    page.render(<AudioPlayer media={audio(4)} holder={{ current: null }} />);
    const modes = screen.getByRole('group', { name: 'Play order' });
    expect((await within(modes).findByRole('status')).textContent).toBe('Translating 5/20');
  });

  it('opens the line list and the settings for the item, hides captions, and closes the list with another item', async () => {
    audioShell({
      subtitle_summary: summary({ wanted: 1, ready: 1, transcribed: 1 }),
      list_transcript: { items: [line(1, 0), line(2, 2000)], next_cursor: null },
    });
    const { container, rerender } = page.render(
      <AudioPlayer media={audio(4, { subtitle_source: 'file' })} holder={{ current: null }} />,
    );
    await screen.findByText('Subtitle file');
    expect(screen.queryByRole('region', { name: 'Transcript' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Line list' }));
    const drawer = screen.getByRole('complementary', { name: 'Lines' });
    expect(within(drawer).getByText('line 2')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Subtitle settings' }));
    const settings = screen.getByRole('dialog', { name: 'Subtitle settings' });
    // Subtitles from a file with lines: nothing to make.
    expect(within(settings).queryByRole('button', { name: 'Make subtitles on this device' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Hide subtitles' }));
    expect(container.querySelector('.audio-player')?.classList.contains('cc-off')).toBe(true);
    expect(container.querySelector('.audio-now')?.getAttribute('aria-hidden')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Show subtitles' }));

    rerender(<AudioPlayer media={audio(5)} holder={{ current: null }} />);
    expect(screen.queryByRole('complementary', { name: 'Lines' })).toBeNull();
    expect(screen.queryByRole('dialog', { name: 'Subtitle settings' })).toBeNull();
  });

  it('shows the pending waveform until it is drawn', async () => {
    let answer: (value: unknown) => void = () => {};
    const shell = audioShell({});
    const bridge = window.__CORVALE_SHELL__!;
    window.__CORVALE_SHELL__ = {
      ...bridge,
      invoke: (command, args) =>
        command === 'get_waveform' ? new Promise((resolve) => (answer = resolve)) : bridge.invoke(command, args),
    };
    page.render(<AudioPlayer media={audio(4)} holder={{ current: null }} />);
    expect(await screen.findByText('Drawing waveform…')).toBeTruthy();
    act(() => answer({ peaks: [0.5], duration_ms: 1000 }));
    await waitFor(() => expect(screen.queryByText('Drawing waveform…')).toBeNull());
    expect(shell.log.length).toBeGreaterThan(0);
  });

  it('polls the lines while the item is transcribed and reads them once more when it ends', async () => {
    vi.useFakeTimers();
    try {
      let state = summary({ wanted: 1, running: 1 });
      const shell = audioShell({ subtitle_summary: () => state });
      page.render(<AudioPlayer media={audio(4)} holder={{ current: null }} />);
      const reads = () => shell.sent('list_transcript').length;
      await act(() => vi.advanceTimersByTimeAsync(100));
      const first = reads();
      expect(first).toBeGreaterThan(0);
      await act(() => vi.advanceTimersByTimeAsync(1_500));
      expect(reads()).toBe(first + 1);

      // Half-way to the next poll, the summary says transcription is done.
      await act(() => vi.advanceTimersByTimeAsync(500));
      state = summary({ wanted: 1, ready: 1, transcribed: 1 });
      await act(() => page.client.invalidateQueries({ queryKey: ['subtitle-summary'] }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(reads()).toBe(first + 2);
      await act(() => vi.advanceTimersByTimeAsync(10_000));
      expect(reads()).toBe(first + 2);
    } finally {
      vi.useRealTimers();
    }
  });
});
