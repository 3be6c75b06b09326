// The preload's moment, in a file of its own: the preload runs once a page.
import { useQuery } from '@tanstack/react-query';
import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { viewTestPage } from '../testing/viewPage';
import { laterViewsPreloaded, PRELOAD_AFTER_MS, PRELOAD_LATEST_MS, usePreloadWhenSettled } from './laterViews';

describe('the preload of the views closed at start', () => {
  const page = viewTestPage();
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
  afterEach(() => vi.useRealTimers());

  // A first screen whose reads never end (thumbnails still coming).
  function Screen({ ready }: { ready: boolean }) {
    useQuery({ queryKey: ['endless'], queryFn: () => new Promise<never>(() => {}) });
    usePreloadWhenSettled(ready);
    return null;
  }

  it('waits for the first screen, then starts at the latest a while after it even if reads go on', async () => {
    const view = page.render(<Screen ready={false} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PRELOAD_LATEST_MS + PRELOAD_AFTER_MS + 100);
    });
    expect(laterViewsPreloaded()).toBe(false);
    view.rerender(<Screen ready />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PRELOAD_LATEST_MS);
    });
    expect(laterViewsPreloaded()).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PRELOAD_AFTER_MS + 10);
    });
    expect(laterViewsPreloaded()).toBe(true);
  });
});
