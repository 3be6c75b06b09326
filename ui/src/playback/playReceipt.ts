// The play receipt of one source: one `record_play` when playback starts,
// then `save_progress` with the time actually played since the last save
// and the position to resume from.
//
// A save waits for the `record_play` answer, so that listening time played
// before the receipt existed still reaches the receipt (a failed
// `record_play` leaves the id null and the saves go out without it).
import { coreApi } from '../ipc/api';

export const SAVE_EVERY_MS = 10_000;
// At most this much played time is counted per save, so seeks and fast
// speeds never count more than was listened to.
export const MAX_PLAYED_PER_SAVE_S = 15;
// A track counts as finished within its last seconds.
export const FINISHED_WITHIN_S = 5;

export interface SavePoint {
  position: number; // seconds
  duration: number; // seconds; NaN or Infinity when unknown
  ended: boolean;
  final: boolean;
}

// The resume position of a save in ms, or null when the track counts as
// finished.
export function resumePosition({ position, duration, ended, final }: SavePoint): number | null {
  if (ended) return null;
  if (final && Number.isFinite(duration) && duration - position < FINISHED_WITHIN_S) return null;
  return Math.max(0, Math.floor(position * 1000));
}

const playIdOf = (answer: unknown): number | null =>
  typeof answer === 'number' && Number.isSafeInteger(answer) ? answer : null;

export class PlayReceipt {
  private playId: Promise<number | null> | null = null;
  private last = 0;

  constructor(private readonly mediaId: number) {}

  get started(): boolean {
    return this.playId !== null;
  }

  // Opens the receipt at `position` (seconds); only the first call counts.
  start(position: number): boolean {
    if (this.playId !== null) return false;
    this.last = position;
    let request: Promise<unknown>;
    try {
      request = coreApi.recordPlay(this.mediaId);
    } catch (error) {
      request = Promise.reject(error);
    }
    this.playId = request.then(playIdOf, () => null);
    return true;
  }

  // Counts the time played since the last save and sends it; answers the
  // resume position sent (null: finished), or undefined when the receipt
  // has not started.
  save(point: SavePoint): number | null | undefined {
    if (this.playId === null) return undefined;
    const position = Number.isFinite(point.position) ? point.position : this.last;
    const played = Math.min(MAX_PLAYED_PER_SAVE_S, Math.max(0, position - this.last));
    this.last = position;
    const resumeMs = resumePosition({ ...point, position });
    const playedMs = Math.floor(played * 1000);
    const mediaId = this.mediaId;
    void this.playId.then((playId) => {
      try {
        coreApi.saveProgress(mediaId, playId, resumeMs, playedMs).catch(() => {});
      } catch {
        // a lost save only loses listening time
      }
    });
    return resumeMs;
  }
}
