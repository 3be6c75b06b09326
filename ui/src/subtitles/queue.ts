// The subtitle queue as the backend reports it, and the pure arithmetic
// the menu draws from it: counts, row keys, rows with their stage lines,
// and the optimistic view of changes that are still being sent.
import type { MessageKey, MessageParams } from '../i18n';
import type { LiveItem, WaitingWork, SubtitleQueue, SubtitleSummary, SubtitlePace } from '../ipc/commands.generated';
export type { LiveItem, WaitingWork, SubtitleQueue, SubtitleSummary, SubtitlePace };

export type Stage = 'transcribe' | 'translate';

export type SubtitleSpeedMode = 'max' | 'normal' | 'quiet';

// The rows shown while collapsed (also the collapsed query's limit), and
// the rows of the full list (also the most work ids one reorder sends).
export const COLLAPSED_ROWS = 5;
export const EXPANDED_ROWS = 500;

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const present = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function queueRowKey(row: { work_id?: number | null; media_id: number }): string {
  return row.work_id !== null && row.work_id !== undefined ? `w${row.work_id}` : `m${row.media_id}`;
}

export function queueCount(queue: SubtitleQueue | null | undefined): number {
  if (!queue) return 0;
  const rest = present(queue.library_works) ? queue.library_works : num(queue.library_rest);
  const total = num(queue.waiting_works) + rest;
  if (total > 0) return total;
  return new Set((queue.now ?? []).map(queueRowKey)).size;
}

// A live item's percent: transcription's own, or the translated share.
export function livePercent(item: LiveItem): number | null {
  if (item.stage === 'transcribe') return present(item.percent) ? item.percent : null;
  if (!present(item.total) || item.total <= 0) return null;
  return Math.min(100, Math.round((num(item.done) * 100) / item.total));
}

export type QueueText = { key: MessageKey; params?: MessageParams };

export function liveText(item: LiveItem): QueueText {
  if (item.stage === 'translate')
    return present(item.total) && item.total > 0
      ? { key: 'queue.translatingLines', params: { done: num(item.done), total: item.total } }
      : { key: 'queue.translating' };
  return present(item.percent)
    ? { key: 'queue.transcribePercent', params: { percent: item.percent } }
    : { key: 'queue.transcribeStart' };
}

export interface StageLine {
  stage: Stage;
  done: number;
  total: number;
  fill: number;
  live: LiveItem | null;
}

// The fill of a stage bar: finished tracks plus the running one's share.
export function stageFill(done: number, total: number, livePct: number | null): number {
  if (total <= 0) return 0;
  const capped = Math.min(done, total);
  const live = capped < total && livePct !== null ? Math.min(99, Math.max(0, livePct)) / 100 : 0;
  return Math.min(100, Math.round(((capped + live) * 100) / total));
}

export function stageLine(stage: Stage, done: number, total: number, live: LiveItem | null): StageLine {
  return { stage, done: Math.min(done, total), total, fill: stageFill(done, total, live ? livePercent(live) : null), live };
}

export interface QueueRow {
  key: string;
  position: number;
  // Work being worked on that no longer waits in the list: first, fixed.
  leading: boolean;
  movable: boolean;
  work_id: number | null;
  media_id: number;
  title: string;
  rj_code: string | null;
  cover_id: number | null;
  playing: boolean;
  live: LiveItem[];
  stages: [StageLine, StageLine] | null;
  waiting: WaitingWork | null;
}

export function isMovable(work: WaitingWork): boolean {
  return work.work_id !== null && work.work_id !== undefined && work.explicit !== false && !work.playing;
}

export function queueRows(queue: SubtitleQueue, shownNext: readonly WaitingWork[]): QueueRow[] {
  const groups = new Map<string, LiveItem[]>();
  for (const item of queue.now ?? []) {
    const key = queueRowKey(item);
    const group = groups.get(key);
    if (group) group.push(item);
    else groups.set(key, [item]);
  }
  const waitingKeys = new Set((queue.next ?? []).map(queueRowKey));
  const rows: QueueRow[] = [];
  for (const [key, live] of groups) {
    if (waitingKeys.has(key)) continue;
    const first = live[0];
    rows.push({
      key,
      position: rows.length + 1,
      leading: true,
      movable: false,
      work_id: first.work_id ?? null,
      media_id: first.media_id,
      title: first.title,
      rj_code: first.rj_code ?? null,
      cover_id: null,
      playing: false,
      live,
      stages: null,
      waiting: null,
    });
  }
  const leading = rows.length;
  for (const work of shownNext) {
    const key = queueRowKey(work);
    const live = groups.get(key) ?? [];
    const total = present(work.total_tracks) ? work.total_tracks : num(work.tracks);
    const liveOf = (stage: Stage) => live.find((item) => item.stage === stage) ?? null;
    rows.push({
      key,
      position: leading + num(work.position),
      leading: false,
      movable: isMovable(work),
      work_id: work.work_id ?? null,
      media_id: work.media_id,
      title: work.title,
      rj_code: work.rj_code ?? null,
      cover_id: work.cover_id ?? null,
      playing: !!work.playing,
      live,
      stages: [
        stageLine('transcribe', num(work.transcribed_tracks), total, liveOf('transcribe')),
        stageLine('translate', num(work.translated_tracks), total, liveOf('translate')),
      ],
      waiting: work,
    });
  }
  return rows;
}

// The row for the rest of the library, when the user asked for all works.
export function restText(queue: SubtitleQueue): QueueText | null {
  if (present(queue.library_works)) {
    return queue.library_works > 0 ? { key: 'queue.restWorks', params: { count: queue.library_works } } : null;
  }
  const rest = num(queue.library_rest);
  return rest > 0 ? { key: 'queue.restTracks', params: { count: rest } } : null;
}

// Changes shown before the backend has confirmed them.
export interface QueueChanges {
  removed: readonly string[];
  order: readonly string[] | null;
  restored: readonly { row: WaitingWork; index: number }[];
}

export const NO_CHANGES: QueueChanges = Object.freeze({ removed: [], order: null, restored: [] });

export function hasChanges(changes: QueueChanges): boolean {
  return changes.removed.length > 0 || changes.order !== null || changes.restored.length > 0;
}

export function optimisticQueue(queue: SubtitleQueue, changes: QueueChanges): SubtitleQueue {
  if (!hasChanges(changes)) return queue;
  const removed = new Set(changes.removed);
  const loaded = queue.next ?? [];
  const next = loaded.filter((work) => !removed.has(queueRowKey(work)));
  const dropped = loaded.length - next.length;
  let restoredCount = 0;
  for (const { row, index } of changes.restored) {
    const key = queueRowKey(row);
    if (removed.has(key) || next.some((work) => queueRowKey(work) === key)) continue;
    next.splice(Math.max(0, Math.min(index, next.length)), 0, row);
    restoredCount += 1;
  }
  let ordered = next;
  if (changes.order) {
    const place = new Map(changes.order.map((key, index) => [key, index]));
    ordered = next
      .map((work, index) => ({ work, index, at: place.get(queueRowKey(work)) ?? Number.POSITIVE_INFINITY }))
      .sort((a, b) => a.at - b.at || a.index - b.index)
      .map((entry) => entry.work);
  }
  return {
    ...queue,
    now: (queue.now ?? []).filter((item) => !removed.has(queueRowKey(item))),
    next: ordered.map((work, index) => ({ ...work, position: index + 1 })),
    waiting_works: Math.max(0, num(queue.waiting_works) - dropped + restoredCount),
  };
}

// A new order of the movable keys after moving `key` by `delta` places;
// null when it cannot move that way.
export function movedOrder(keys: readonly string[], key: string, delta: number): string[] | null {
  const from = keys.indexOf(key);
  const to = from + delta;
  if (from < 0 || to < 0 || to >= keys.length || delta === 0) return null;
  const order = [...keys];
  order.splice(from, 1);
  order.splice(to, 0, key);
  return order;
}

// The rows in display order with the movable ones placed in `order`; rows
// that cannot move keep their slots.
export function arrangeRows(rows: readonly QueueRow[], order: readonly string[]): QueueRow[] {
  const byKey = new Map(rows.map((row) => [row.key, row]));
  const movable = order.map((key) => byKey.get(key)).filter((row): row is QueueRow => !!row && row.movable);
  let next = 0;
  return rows.map((row) => (row.movable ? (movable[next++] ?? row) : row));
}

export const workIdOfKey = (key: string): number | null => (key.startsWith('w') ? Number(key.slice(1)) : null);
