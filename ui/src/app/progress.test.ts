import { describe, expect, it } from 'vitest';
import type { LibraryProgress } from '../ipc/events';
import { newerProgress } from './progress';

const record = (sequence: number): LibraryProgress => ({
  sequence, generation: 0, status: 'idle', root_id: null, discovered: 0, indexed: 0, pending: 0,
  queued_roots: [], notice: null, intake: null, skipped: 0, error: null, analysis_error: null,
});

describe('newerProgress', () => {
  it('applies a payload only when its sequence grows', () => {
    const a = record(3);
    expect(newerProgress(null, a)).toBe(a);
    expect(newerProgress(a, record(3))).toBe(a);
    expect(newerProgress(a, record(2))).toBe(a);
    const b = record(4);
    expect(newerProgress(a, b)).toBe(b);
    expect(newerProgress(a, null)).toBe(a);
  });
});
