import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { snapshotOf } from '../header/testing';
import type { LibraryProgress } from '../ipc/events';
import { SETTLE_REFRESH_MS, useSettling } from './useScanFollow';

describe('settling after a scan', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
  afterEach(() => vi.useRealTimers());

  const render = () => {
    const client = new QueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    return renderHook(({ snapshot }: { snapshot: LibraryProgress }) => useSettling(snapshot), {
      wrapper,
      initialProps: { snapshot: snapshotOf({ status: 'running' }) },
    });
  };

  it('settles from the end of a busy scan until the works refresh 1000 ms later', async () => {
    const hook = render();
    expect(hook.result.current).toBe(false);
    hook.rerender({ snapshot: snapshotOf({ status: 'idle', pending: 0 }) });
    expect(hook.result.current).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SETTLE_REFRESH_MS);
    });
    expect(hook.result.current).toBe(false);
  });

  it('stops settling when a scan starts again before the refresh', () => {
    const hook = render();
    hook.rerender({ snapshot: snapshotOf({ status: 'idle', pending: 0 }) });
    expect(hook.result.current).toBe(true);
    hook.rerender({ snapshot: snapshotOf({ status: 'running' }) });
    expect(hook.result.current).toBe(false);
  });
});
