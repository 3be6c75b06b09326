import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invokeCommand, IpcTimeoutError, STATUS_LIMIT_MS } from './invoke';
import { installFakeShell } from './testing';

describe('invokeCommand outside the shell', () => {
  it('rejects with ipc_unavailable and never throws synchronously', async () => {
    let promise: Promise<unknown> | undefined;
    expect(() => {
      promise = invokeCommand('scan_snapshot');
    }).not.toThrow();
    await expect(promise).rejects.toThrow('ipc_unavailable');
  });
});

describe('invokeCommand inside the shell', () => {
  let shell: ReturnType<typeof installFakeShell>;
  beforeEach(() => {
    shell = installFakeShell();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    shell.uninstall();
  });

  it('sends the name and an empty object when no arguments are given', async () => {
    const p = invokeCommand('list_roots');
    expect(shell.calls[0]).toMatchObject({ command: 'list_roots', args: {} });
    shell.calls[0].resolve([{ id: 1 }]);
    await expect(p).resolves.toEqual([{ id: 1 }]);
  });

  it('passes the backend error text through unchanged', async () => {
    const p = invokeCommand('remove_root', { rootId: 3 });
    shell.calls[0].reject('ROOT_MISSING');
    await expect(p).rejects.toBe('ROOT_MISSING');
  });

  it('times out a limited call and drops the late reply', async () => {
    const p = invokeCommand('scan_snapshot', {}, { timeoutMs: STATUS_LIMIT_MS });
    const seen = vi.fn();
    p.then(seen, seen);
    await vi.advanceTimersByTimeAsync(STATUS_LIMIT_MS - 1);
    expect(seen).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toHaveBeenCalledTimes(1);
    const error = seen.mock.calls[0][0] as IpcTimeoutError;
    expect(error).toBeInstanceOf(IpcTimeoutError);
    expect(error.name).toBe('IpcTimeoutError');
    expect(error.command).toBe('scan_snapshot');
    expect(error.message).toBe('ipc_timeout: scan_snapshot did not answer within 10000 ms');
    shell.calls[0].resolve({ sequence: 1 });
    await vi.runAllTimersAsync();
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it('a reply before the limit clears the timer', async () => {
    const p = invokeCommand('dlsite_status', {}, { timeoutMs: STATUS_LIMIT_MS });
    const seen = vi.fn();
    p.then((v) => seen('ok', v), (e) => seen('err', e));
    shell.calls[0].resolve({ state: 'idle' });
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(STATUS_LIMIT_MS * 2);
    expect(seen.mock.calls).toEqual([['ok', { state: 'idle' }]]);
  });

  it('a call without a limit waits as long as it takes', async () => {
    const p = invokeCommand('list_works', { filter: {}, offset: 0, limit: 128 });
    const seen = vi.fn();
    p.then(seen, seen);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).not.toHaveBeenCalled();
    shell.calls[0].resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toHaveBeenCalledWith([]);
  });
});
