import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type RecordedCall } from '../ipc/testing';
import { BUSY_RETRY_MS, useMediaAsset, type MediaAssetState } from './useMediaAsset';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const asset = (token: string) => ({ url: `http://media.localhost/${token}`, token, mime: 'audio/mpeg', kind: 'audio', playback_note: null });

describe('useMediaAsset', () => {
  let shell: ReturnType<typeof installFakeShell>;
  let container: HTMLDivElement;
  let root: Root;
  let seen: MediaAssetState[];

  function View({ id, thumbnail = false, compatible = false }: { id: number | null; thumbnail?: boolean; compatible?: boolean }) {
    const state = useMediaAsset(id, thumbnail, compatible);
    seen.push(state);
    return <span data-url={state.asset?.url ?? ''} />;
  }

  const requests = () => shell.calls.filter((call) => call.command !== 'release_playback');
  const released = () => shell.calls.filter((call) => call.command === 'release_playback').map((call) => call.args.token);
  const answer = async (call: RecordedCall, value: unknown) => {
    await act(async () => call.resolve(value));
  };

  beforeEach(() => {
    shell = installFakeShell();
    seen = [];
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    shell.uninstall();
    vi.useRealTimers();
  });

  it('releases an answer that arrives after the view moved on and never shows it', async () => {
    await act(async () => root.render(<View id={1} />));
    const [askA] = requests();
    expect(askA).toMatchObject({ command: 'prepare_playback', args: { mediaId: 1, compatible: false } });
    await act(async () => root.render(<View id={2} />));
    const askB = requests()[1];
    expect(askB.args).toEqual({ mediaId: 2, compatible: false });
    seen = [];
    await answer(askA, asset('a'.repeat(32)));
    expect(released()).toEqual(['a'.repeat(32)]);
    await answer(askB, asset('b'.repeat(32)));
    expect(seen.every((state) => state.asset?.token !== 'a'.repeat(32))).toBe(true);
    expect(seen.at(-1)).toMatchObject({ id: 2, pending: false, asset: { token: 'b'.repeat(32) } });
    // Every state handed out for B belongs to B.
    expect(seen.every((state) => state.id === 2)).toBe(true);
    act(() => root.unmount());
    expect(released()).toEqual(['a'.repeat(32), 'b'.repeat(32)]);
    root = createRoot(container);
  });

  it('hands out a pending placeholder for new inputs before the effect has run', async () => {
    await act(async () => root.render(<View id={1} />));
    await answer(requests()[0], asset('a'.repeat(32)));
    seen = [];
    await act(async () => root.render(<View id={2} />));
    expect(seen[0]).toEqual({ id: 2, asset: null, error: null, pending: true });
  });

  it('asks again with compatible changed and releases the earlier token', async () => {
    await act(async () => root.render(<View id={5} />));
    await answer(requests()[0], asset('c'.repeat(32)));
    await act(async () => root.render(<View id={5} compatible />));
    expect(released()).toEqual(['c'.repeat(32)]);
    expect(requests()[1]).toMatchObject({ command: 'prepare_playback', args: { mediaId: 5, compatible: true } });
  });

  it('retries a busy thumbnail every 500 ms and stops when unmounted during the wait', async () => {
    vi.useFakeTimers();
    await act(async () => root.render(<View id={9} thumbnail />));
    expect(requests()[0]).toMatchObject({ command: 'prepare_thumbnail', args: { mediaId: 9 } });
    await act(async () => requests()[0].reject('PREVIEW_BUSY'));
    expect(requests()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(BUSY_RETRY_MS));
    expect(requests()).toHaveLength(2);
    await act(async () => requests()[1].reject('PREVIEW_BUSY'));
    act(() => root.unmount());
    root = createRoot(container);
    await act(async () => vi.advanceTimersByTime(BUSY_RETRY_MS * 4));
    expect(requests()).toHaveLength(2);
    expect(released()).toEqual([]);
  });

  it('shows other failures as the error, without retrying; playback never retries busy', async () => {
    vi.useFakeTimers();
    await act(async () => root.render(<View id={3} />));
    await act(async () => requests()[0].reject('PREVIEW_BUSY'));
    expect(seen.at(-1)).toEqual({ id: 3, asset: null, error: 'PREVIEW_BUSY', pending: false });
    await act(async () => root.render(<View id={4} thumbnail />));
    await act(async () => requests()[1].reject('MEDIA_NOT_FOUND'));
    await act(async () => vi.advanceTimersByTime(BUSY_RETRY_MS * 2));
    expect(requests()).toHaveLength(2);
    expect(seen.at(-1)).toEqual({ id: 4, asset: null, error: 'MEDIA_NOT_FOUND', pending: false });
  });

  it('asks nothing for no item, and renders once for it', async () => {
    await act(async () => root.render(<View id={null} />));
    expect(shell.calls).toEqual([]);
    expect(seen).toEqual([{ id: null, asset: null, error: null, pending: false }]);
  });

  it('leaves exactly one live token per view under strict mode', async () => {
    await act(async () =>
      root.render(
        <StrictMode>
          <View id={7} />
          <View id={8} thumbnail />
        </StrictMode>,
      ),
    );
    // Strict mode mounts, cleans up and mounts again: two requests per view.
    expect(requests()).toHaveLength(4);
    let serial = 0;
    for (const call of requests()) await answer(call, asset(String(++serial).padStart(32, '0')));
    const issued = requests().length;
    const live = new Set(Array.from({ length: issued }, (_, i) => String(i + 1).padStart(32, '0')));
    for (const token of released()) live.delete(token as string);
    expect(live.size).toBe(2);
    // No token is released twice.
    expect(new Set(released()).size).toBe(released().length);
    act(() => root.unmount());
    root = createRoot(container);
    expect(released()).toHaveLength(4);
    expect(new Set(released()).size).toBe(4);
  });
});
