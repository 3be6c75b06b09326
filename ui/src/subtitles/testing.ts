// Queue records for the tests.
import type { LiveItem, SubtitleQueue, WaitingWork } from './queue';

export function waiting(workId: number | null, position: number, extra: Partial<WaitingWork> = {}): WaitingWork {
  return {
    work_id: workId,
    media_id: (workId ?? 0) * 100 + position,
    title: workId !== null ? `Work ${workId}` : `Track ${position}`,
    rj_code: workId !== null ? `RJ0${workId}` : null,
    cover_id: null,
    position,
    explicit: true,
    playing: false,
    total_tracks: 4,
    transcribed_tracks: 0,
    translated_tracks: 0,
    ...extra,
  };
}

export function live(workId: number | null, mediaId: number, extra: Partial<LiveItem> = {}): LiveItem {
  return {
    work_id: workId,
    media_id: mediaId,
    title: workId !== null ? `Work ${workId}` : `Track ${mediaId}`,
    track: `track-${mediaId}.mp3`,
    stage: 'transcribe',
    percent: null,
    ...extra,
  };
}

export function queueOf(next: WaitingWork[], extra: Partial<SubtitleQueue> = {}): SubtitleQueue {
  return { now: [], next, waiting_works: next.length, library_rest: 0, paused: false, ...extra };
}

// Works 1..n waiting in order.
export const worksQueue = (n: number, extra: Partial<SubtitleQueue> = {}) =>
  queueOf(
    Array.from({ length: n }, (_, i) => waiting(i + 1, i + 1)),
    extra,
  );
