import { describe, expect, it } from 'vitest';
import { formatBytes, formatClock, formatDuration, formatLineTime } from './formatters';

describe('formatters', () => {
  it.each([
    [0, '0 MB'],
    [-5_000_000, '0 MB'],
    [NaN, '0 MB'],
    [1_500_000, '2 MB'],
    [999_999_999, '1000 MB'],
    [1_000_000_000, '1.00 GB'],
    [2_345_000_000, '2.35 GB'],
  ])('formatBytes(%d) is %s', (bytes, shown) => {
    expect(formatBytes(bytes)).toBe(shown);
  });

  it.each([
    [0, '0:00'],
    [59_999, '0:59'],
    [61_000, '1:01'],
    [3_599_999, '59:59'],
    [3_600_000, '1:00:00'],
    [36_125_000, '10:02:05'],
    [-1, '0:00'],
  ])('formatDuration(%d) is %s', (ms, shown) => {
    expect(formatDuration(ms)).toBe(shown);
  });

  it.each([
    [4500, '75:00'],
    [59.9, '0:59'],
    [NaN, '0:00'],
    [Infinity, '0:00'],
    [-3, '0:00'],
  ])('formatClock(%d) is %s', (seconds, shown) => {
    expect(formatClock(seconds)).toBe(shown);
  });

  it.each([
    [61_250, '1:01.2'],
    [0, '0:00.0'],
    [-400, '0:00.0'],
    [59_999, '0:59.9'],
    [3_723_450, '1:02:03'],
  ])('formatLineTime(%d) is %s', (ms, shown) => {
    expect(formatLineTime(ms)).toBe(shown);
  });
});
