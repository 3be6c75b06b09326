import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../ipc/testing';
import { queryKeys } from '../queryKeys';
import { pickStore } from '../stores';
import { packDoneStore } from './packDoneStore';
import { installPacksListener } from './packsListener';
import { pack, translationStatus } from './testing';

// Which query families were invalidated, in order.
function watchInvalidations(client: QueryClient) {
  const seen: string[] = [];
  const original = client.invalidateQueries.bind(client);
  vi.spyOn(client, 'invalidateQueries').mockImplementation((filters, options) => {
    seen.push(String(filters?.queryKey?.[0]));
    return original(filters, options);
  });
  return seen;
}

describe('installPacksListener', () => {
  let client: QueryClient;
  let shell: ReturnType<typeof installFakeShell>;
  let stop: () => void;

  beforeEach(async () => {
    vi.useFakeTimers();
    client = new QueryClient();
    shell = installFakeShell();
    packDoneStore.setState({ done: false });
    pickStore.getState().setNote(null);
    stop = installPacksListener(client);
    await vi.advanceTimersByTimeAsync(0);
  });
  afterEach(() => {
    stop();
    shell.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('refreshes works once, 1 s after the last event that completed, and the status once, 3 s after the first', async () => {
    const seen = watchInvalidations(client);
    shell.emit('translation-progress', { media_id: 1, target: 'ko', done: 3, total: 10 });
    await vi.advanceTimersByTimeAsync(400);
    shell.emit('translation-progress', { media_id: 1, target: 'ko', done: 6, total: 10 });
    await vi.advanceTimersByTimeAsync(400);
    shell.emit('translation-progress', { media_id: 1, target: 'ko', done: 10, total: 10 });
    await vi.advanceTimersByTimeAsync(999);
    expect(seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toEqual(['works']);
    await vi.advanceTimersByTimeAsync(1200 - 1);
    expect(seen).toEqual(['works']);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toEqual(['works', 'translation-status']);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(seen).toEqual(['works', 'translation-status']);
  });

  it('patches the cached status and notes a download that finishes in this session once', () => {
    client.setQueryData(queryKeys.translationStatus(), translationStatus(pack('missing', 0, 500)));
    shell.emit('translation-pack', pack('downloading', 200, 500));
    expect(client.getQueryData(queryKeys.translationStatus())).toMatchObject({ pack: { state: 'downloading' } });
    expect(packDoneStore.getState().done).toBe(false);

    shell.emit('translation-pack', pack('installed', 500, 500));
    expect(packDoneStore.getState().done).toBe(true);
    expect(pickStore.getState().note).toEqual({
      text: { key: 'status.packDone', params: { size: '500 MB' } },
      failed: [],
    });

    pickStore.getState().setNote(null);
    shell.emit('translation-pack', pack('installed', 500, 500));
    expect(pickStore.getState().note).toBeNull();
  });

  it('waits for both packs when speech recognition is on, and never notes a pack installed at start', () => {
    client.setQueryData(
      queryKeys.translationStatus(),
      translationStatus(pack('installed', 0, 500), pack('missing', 0, 1000)),
    );
    shell.emit('translation-pack', pack('installed', 0, 500));
    expect(packDoneStore.getState().done).toBe(false);

    shell.emit('asr-pack', pack('downloading', 10, 1000));
    shell.emit('asr-pack', pack('failed', 10, 1000));
    shell.emit('asr-pack', pack('installed', 1000, 1000));
    // The failure cleared what the download had set.
    expect(packDoneStore.getState().done).toBe(false);

    shell.emit('asr-pack', pack('downloading', 10, 1000));
    shell.emit('asr-pack', pack('installed', 1000, 1000));
    expect(client.getQueryData(queryKeys.translationStatus())).toMatchObject({ asr: { pack: { state: 'installed' } } });
    expect(packDoneStore.getState().done).toBe(true);
    expect(pickStore.getState().note?.text).toEqual({ key: 'status.packDone', params: { size: '1.50 GB' } });
  });

  it('lets go of every event and timer on teardown', async () => {
    const seen = watchInvalidations(client);
    shell.emit('translation-progress', { media_id: 1, target: 'ko', done: 10, total: 10 });
    stop();
    for (const event of ['translation-pack', 'asr-pack', 'translation-progress'])
      expect(shell.listenerCount(event)).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen).toEqual([]);
  });
});
