import { QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { initialViewFields, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { setSleepTimer, takeAutoplay } from './sharedState';
import { FakeMediaElement } from './testing';
import { usePlayback, type PlaybackOptions } from './usePlayback';

const TRACK_S = 1800;

interface Options {
  kind?: string;
  recordPlay?: () => unknown;
}

function playerShell({ kind = 'audio', recordPlay = () => 7 }: Options = {}) {
  let tokens = 0;
  return installAnsweringShell((command, args) => {
    if (command === 'prepare_playback') {
      tokens += 1;
      const form = args.compatible ? 'compat' : 'plain';
      return { url: `http://media.localhost/${args.mediaId}/${form}`, token: `t${tokens}`, mime: 'audio/wav', kind, playback_note: null };
    }
    if (command === 'record_play') return recordPlay();
    return null;
  });
}

describe('usePlayback', () => {
  const page = viewTestPage();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={page.client}>{children}</QueryClientProvider>
  );

  beforeEach(() => {
    vi.useFakeTimers();
    viewStore.setState(initialViewFields());
    setSleepTimer(null);
    takeAutoplay();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

  // Opens the viewer on `mediaId` and mounts a player with a loaded element.
  async function mount(options: Partial<PlaybackOptions> & { mediaId: number }, durationS = TRACK_S) {
    if (!viewStore.getState().viewerOpen || viewStore.getState().selectedMediaId !== options.mediaId)
      viewStore.getState().openViewer(options.mediaId);
    const element = new FakeMediaElement();
    const hook = renderHook((props: PlaybackOptions) => usePlayback(props), { wrapper, initialProps: options });
    await flush();
    act(() => hook.result.current.ref(element.asElement()));
    await flush();
    act(() => element.loaded(durationS));
    await flush();
    return { hook, element };
  }

  // Plays for `seconds` of wall time, one second at a time.
  async function playFor(element: FakeMediaElement, seconds: number) {
    for (let i = 0; i < seconds; i++) {
      act(() => element.advance(1));
      await act(() => vi.advanceTimersByTimeAsync(1000));
    }
  }

  async function start(hook: { result: { current: { toggle: () => void } } }) {
    act(() => hook.result.current.toggle());
    await flush();
  }

  it('writes one receipt, saves every 10 s and a final save with the resume point', async () => {
    const shell = playerShell();
    const { hook, element } = await mount({ mediaId: 5, playCount: 2 });
    expect(element.src).toBe('http://media.localhost/5/plain');
    await start(hook);
    expect(shell.sent('record_play')).toEqual([{ mediaId: 5 }]);
    await playFor(element, 25);
    hook.unmount();
    await flush();

    const saves = shell.sent('save_progress');
    expect(saves.map((save) => save.playedDeltaMs)).toEqual([10_000, 10_000, 5_000]);
    expect(saves.every((save) => save.playId === 7)).toBe(true);
    expect(saves[2].resumeMs).toBe(25_000);
    expect(shell.sent('record_play')).toHaveLength(1);
    expect(shell.sent('set_playback_active').at(-1)).toEqual({ token: 't1', active: false });
    expect(element.src).toBe('');
  });

  it('saves a null resume point when closed within the last 5 s', async () => {
    const shell = playerShell();
    const { hook, element } = await mount({ mediaId: 5 });
    await start(hook);
    element.currentTime = 1797;
    hook.unmount();
    await flush();
    expect(shell.sent('save_progress')).toEqual([{ mediaId: 5, playId: 7, resumeMs: null, playedDeltaMs: 15_000 }]);
  });

  it.each([
    ['a forward seek of 10 minutes', 600, 1, 15_000],
    ['a backward seek', -60, 1, 0],
    ['speed 2', 0, 2, 15_000],
  ])('counts at most 15 s per save after %s', async (_name, jumpS, speed, played) => {
    const shell = playerShell();
    const { hook, element } = await mount({ mediaId: 5 });
    act(() => hook.result.current.setRate(speed as 1 | 2));
    element.currentTime = 120;
    await start(hook);
    element.currentTime = 120 + jumpS;
    await playFor(element, 10);
    expect(shell.sent('save_progress')[0].playedDeltaMs).toBe(played);
  });

  it('gives a save sent before record_play answered the receipt id', async () => {
    let answer: (id: number) => void = () => {};
    const shell = playerShell({ recordPlay: () => new Promise((resolve) => (answer = resolve)) });
    const { hook, element } = await mount({ mediaId: 5 });
    await start(hook);
    await playFor(element, 10);
    expect(shell.sent('save_progress')).toEqual([]);
    answer(42);
    await flush();
    expect(shell.sent('save_progress')).toEqual([{ mediaId: 5, playId: 42, resumeMs: 10_000, playedDeltaMs: 10_000 }]);
  });

  it('shows the new play count and resume point in the cached lists at once', async () => {
    playerShell();
    page.client.setQueryData(['media', {}], { pages: [{ items: [{ id: 5, play_count: 2, resume_ms: null }] }] });
    page.client.setQueryData(['detail', 5], { media: { id: 5, play_count: 2 } });
    const { hook, element } = await mount({ mediaId: 5, playCount: 2 });
    await start(hook);
    await playFor(element, 10);
    expect(page.client.getQueryData(['media', {}])).toEqual({ pages: [{ items: [{ id: 5, play_count: 3, resume_ms: 10_000 }] }] });
    expect(page.client.getQueryData(['detail', 5])).toEqual({ media: { id: 5, play_count: 3, resume_ms: 10_000 } });
  });

  it('starts at a pending request before the stored resume point, and consumes it', async () => {
    const shell = playerShell();
    viewStore.getState().openAt({ mediaId: 5, workId: null, workTitle: null, coverId: null, ms: 95_000 });
    const { hook, element } = await mount({ mediaId: 5, resumeMs: 300_000 });
    expect(element.currentTime).toBe(95);
    expect(element.paused).toBe(false);
    expect(viewStore.getState().pendingSeek).toBeNull();
    expect(hook.result.current.position).toBe(95);
    expect(shell.sent('record_play')).toHaveLength(1);
  });

  it.each([
    ['a resume point well before the end', 300_000, 300],
    ['a resume point within the last 5 s', 1_798_000, 0],
    ['a negative resume point', -1, 0],
  ])('applies %s only when it leaves more than 5 s', async (_name, resumeMs, expected) => {
    playerShell();
    const { element } = await mount({ mediaId: 5, resumeMs });
    expect(element.currentTime).toBe(expected);
    expect(element.paused).toBe(true);
  });

  it('sets "player.failed" when the element refuses the requested position', async () => {
    playerShell();
    viewStore.getState().openAt({ mediaId: 5, workId: null, workTitle: null, coverId: null, ms: 95_000 });
    const element = new FakeMediaElement();
    element.refuseSeek = true;
    const hook = renderHook(() => usePlayback({ mediaId: 5 }), { wrapper });
    await flush();
    act(() => hook.result.current.ref(element.asElement()));
    await flush();
    act(() => element.loaded(TRACK_S));
    await flush();
    expect(hook.result.current.error).toEqual({ key: 'player.failed' });
    expect(viewStore.getState().pendingSeek).toBeNull();
  });

  it('asks once for the compatible form of a failing video, then shows "player.unsupported"', async () => {
    const shell = playerShell({ kind: 'video' });
    const { hook, element } = await mount({ mediaId: 5 });
    act(() => element.failSource());
    await flush();
    expect(shell.sent('prepare_playback')).toEqual([
      { mediaId: 5, compatible: false },
      { mediaId: 5, compatible: true },
    ]);
    expect(shell.sent('release_playback')).toEqual([{ token: 't1' }]);
    expect(element.src).toBe('http://media.localhost/5/compat');
    expect(hook.result.current.error).toBeNull();
    act(() => element.failSource());
    await flush();
    expect(hook.result.current.error).toEqual({ key: 'player.unsupported' });
    expect(shell.sent('prepare_playback')).toHaveLength(2);
  });

  it('pauses within a second after the shared sleep timer runs out, and shows it off', async () => {
    playerShell();
    const { hook, element } = await mount({ mediaId: 5 });
    act(() => hook.result.current.setSleep(15));
    await start(hook);
    expect(hook.result.current.sleepRemainingMs).toBe(15 * 60_000);
    await act(() => vi.advanceTimersByTimeAsync(15 * 60_000 - 1000));
    expect(element.paused).toBe(false);
    expect(hook.result.current.sleepRemainingMs).toBe(1000);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(element.paused).toBe(true);
    expect(hook.result.current.sleepRemainingMs).toBeNull();
  });

  it.each([
    ['starts the next track when the viewer stays open', true, false],
    ['does not when the viewer was closed', false, true],
  ])('at the end of a track %s', async (_name, viewerOpen, expectPaused) => {
    const shell = playerShell();
    let next = 0;
    const { hook, element } = await mount({ mediaId: 5, onEnded: () => next++ }, 20);
    await start(hook);
    if (!viewerOpen) act(() => viewStore.getState().closeViewer());
    await playFor(element, 20);
    expect(next).toBe(1);
    expect(shell.sent('save_progress').at(-1)).toMatchObject({ resumeMs: null, playedDeltaMs: 10_000 });
    const saves = shell.sent('save_progress').length;

    act(() => viewStore.getState().openViewer(6));
    hook.rerender({ mediaId: 6 });
    await flush();
    // The ended track has had its final save: the teardown adds none.
    expect(shell.sent('save_progress')).toHaveLength(saves);
    act(() => element.loaded(TRACK_S));
    await flush();
    expect(element.paused).toBe(expectPaused);
  });

  it('clamps the volume, remembers the last audible one and keeps the speed', async () => {
    playerShell();
    const { hook, element } = await mount({ mediaId: 5 });
    act(() => hook.result.current.setVolume(1.7));
    expect(element.volume).toBe(1);
    act(() => hook.result.current.setVolume(0.4));
    act(() => hook.result.current.toggleMute());
    expect(hook.result.current.volume).toBe(0);
    act(() => hook.result.current.toggleMute());
    expect(element.volume).toBe(0.4);
    expect(localStorage.getItem('player.volume')).toBe('0.4');
    act(() => hook.result.current.setRate(1.5));
    expect(localStorage.getItem('player.rate')).toBe('1.5');
    act(() => hook.result.current.seek(5000));
    expect(element.currentTime).toBe(TRACK_S);
  });
});
