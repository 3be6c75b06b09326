import { describe, expect, it } from 'vitest';
import { nextTrack, previousTrack, type OrderState } from './trackOrder';

const IDS = [10, 20, 30, 40];
const state = (over: Partial<OrderState>): OrderState => ({
  ids: IDS,
  current: 20,
  shuffle: false,
  repeat: 'off',
  shuffleSeen: [],
  playbackHistory: [],
  ...over,
});
const first = () => 0;

describe('track order', () => {
  it.each([
    ['moves on in the list', {}, false, 30],
    ['stops after the last with repeat off', { current: 40 }, false, null],
    ['wraps with repeat all', { current: 40, repeat: 'all' as const }, false, 10],
    ['starts at the first when the item is not listed', { current: 99 }, false, 10],
    ['moves on with repeat one when asked', { repeat: 'one' as const }, false, 30],
    ['replays with repeat one at the end', { repeat: 'one' as const }, true, 20],
    ['replays with repeat one and no list', { ids: [], repeat: 'one' as const }, true, 20],
    ['has nothing without a list', { ids: [] }, true, null],
  ])('sequential next %s', (_name, over, ended, expected) => {
    expect(nextTrack(state(over), ended)?.id ?? null).toBe(expected);
  });

  it.each([
    ['goes back in the list', {}, 10],
    ['has none before the first with repeat off', { current: 10 }, null],
    ['wraps to the last with repeat all', { current: 10, repeat: 'all' as const }, 40],
    ['goes back with repeat one', { repeat: 'one' as const, current: 30 }, 20],
    ['follows the history with shuffle', { shuffle: true, playbackHistory: [30, 20, 40, 20] }, 40],
    ['has none at the start of the history', { shuffle: true, playbackHistory: [20] }, null],
  ])('previous %s', (_name, over, expected) => {
    expect(previousTrack(state(over))).toBe(expected);
  });

  it('shuffles among unplayed tracks, then stops with repeat off', () => {
    const pick = nextTrack(state({ shuffle: true, shuffleSeen: [20, 10] }), false, (n) => n - 1);
    expect(pick).toEqual({ id: 40, resetSeen: false });
    expect(nextTrack(state({ shuffle: true, shuffleSeen: IDS }), false, first)).toBeNull();
    expect(nextTrack(state({ shuffle: true, shuffleSeen: IDS }), true, first)).toBeNull();
  });

  it('starts the seen list over with repeat all, excluding only the current track', () => {
    const seen: number[] = [];
    for (let i = 0; i < 3; i += 1) {
      const pick = nextTrack(state({ shuffle: true, repeat: 'all', shuffleSeen: IDS }), true, () => i);
      expect(pick?.resetSeen).toBe(true);
      seen.push(pick!.id);
    }
    expect(seen).toEqual([10, 30, 40]);
  });

  it('reaches every track of a long work through the id list', () => {
    const ids = Array.from({ length: 300 }, (_, i) => i + 1);
    const forward = [1];
    for (let next = nextTrack(state({ ids, current: 1 })); next; next = nextTrack(state({ ids, current: next.id })))
      forward.push(next.id);
    expect(forward).toEqual(ids);
    expect(previousTrack(state({ ids, current: 300 }))).toBe(299);
    expect(previousTrack(state({ ids, current: 200 }))).toBe(199);
  });
});
