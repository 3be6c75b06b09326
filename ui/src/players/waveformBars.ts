// The geometry of the waveform drawing: one rounded bar per peak in a box
// 70 units high and 3 units per bar wide, stretched to the element.

export const WAVE_HEIGHT = 70;
export const BAR_STEP = 3;
export const BAR_WIDTH = 1.6;
export const BAR_RADIUS = 0.8;
const FLAT_BARS = 120;

export interface Bar {
  x: number;
  y: number;
  height: number;
}

// Bars scaled to the highest peak (at least 0.001, so an all-zero or empty
// list never divides by zero); without peaks, 120 flat bars stand in.
export function waveformBars(peaks: readonly number[] | null | undefined): Bar[] {
  if (!peaks || peaks.length === 0) {
    return Array.from({ length: FLAT_BARS }, (_, i) => ({ x: BAR_STEP * i, y: 28, height: 14 }));
  }
  const values = peaks.map((p) => (Number.isFinite(p) ? Math.max(0, p) : 0));
  const m = Math.max(0.001, ...values);
  return values.map((p, i) => ({
    x: BAR_STEP * i,
    y: 35 - Math.max(1, (p / m) * 32),
    height: Math.max(2, (p / m) * 64),
  }));
}

// The played share of the drawing, 0 to 1; 0 without a known duration.
export function playedShare(position: number, duration: number): number {
  if (!(duration > 0) || !Number.isFinite(position)) return 0;
  return Math.min(1, Math.max(0, position / duration));
}
