// Which track plays after or before the current one, over a work's id list,
// with the order (sequential or shuffle) and repeat modes of the players.
import type { RepeatMode } from '../stores';

export interface OrderState {
  ids: readonly number[];
  current: number;
  shuffle: boolean;
  repeat: RepeatMode;
  shuffleSeen: readonly number[];
  playbackHistory: readonly number[];
}

// The next id, and whether the shuffle's seen list starts over with it.
export interface NextPick {
  id: number;
  resetSeen: boolean;
}

// Picks an index below `count`; tests pass a fixed one.
export type PickIndex = (count: number) => number;
const randomIndex: PickIndex = (count) => Math.floor(Math.random() * count);

// The track after the current one; `ended` is set when the current one
// finished playing, where repeat "one" plays it again. Null means none.
export function nextTrack(state: OrderState, ended = false, pick: PickIndex = randomIndex): NextPick | null {
  const { ids, current, shuffle, repeat } = state;
  if (ended && repeat === 'one') return { id: current, resetSeen: false };
  if (ids.length === 0) return null;
  if (shuffle) {
    const seen = new Set(state.shuffleSeen);
    const fresh = ids.filter((id) => id !== current && !seen.has(id));
    if (fresh.length > 0) return { id: fresh[pick(fresh.length)], resetSeen: false };
    if (repeat !== 'all') return null;
    const others = ids.filter((id) => id !== current);
    return others.length > 0 ? { id: others[pick(others.length)], resetSeen: true } : null;
  }
  const at = ids.indexOf(current);
  if (at < 0) return { id: ids[0], resetSeen: false };
  if (at + 1 < ids.length) return { id: ids[at + 1], resetSeen: false };
  return repeat === 'all' ? { id: ids[0], resetSeen: false } : null;
}

// The track before the current one: with shuffle, the one played before it.
export function previousTrack(state: OrderState): number | null {
  const { ids, current, shuffle, repeat, playbackHistory } = state;
  if (shuffle) {
    const last = playbackHistory.lastIndexOf(current);
    return last > 0 ? playbackHistory[last - 1] : null;
  }
  if (ids.length === 0) return null;
  const at = ids.indexOf(current);
  if (at > 0) return ids[at - 1];
  return repeat === 'all' ? ids[ids.length - 1] : null;
}
