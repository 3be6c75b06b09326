// Pick-list arithmetic: every result holds at most PICK_LIMIT ids, in
// picking order, without repeats.
import { WORK_PICKS_MAX } from '../storage/keys';

export const PICK_LIMIT = WORK_PICKS_MAX;

// `ids` with `more` appended (those not yet in it), stopping at the limit.
// Answers `ids` itself when nothing was added.
export function appendPicks(ids: readonly number[], more: Iterable<number>): readonly number[] {
  if (ids.length >= PICK_LIMIT) return ids;
  const seen = new Set(ids);
  const out = [...ids];
  for (const id of more) {
    if (out.length >= PICK_LIMIT) break;
    if (seen.has(id)) continue;
    seen.add(id);
    out.push(id);
  }
  return out.length === ids.length ? ids : out;
}

// Deduplicated, first PICK_LIMIT.
export function limitPicks(ids: Iterable<number>): number[] {
  return appendPicks([], ids) as number[];
}

// The ids from the anchor to the target in list order (both included,
// excluded ones skipped); just the target when either is not in the list.
export function rangeBetween(
  orderedIds: readonly number[],
  anchor: number | null,
  target: number,
  excluded: ReadonlySet<number>,
): number[] {
  const to = orderedIds.indexOf(target);
  const from = anchor === null ? -1 : orderedIds.indexOf(anchor);
  if (to < 0 || from < 0) return [target];
  const [low, high] = from <= to ? [from, to] : [to, from];
  return orderedIds.slice(low, high + 1).filter((id) => !excluded.has(id));
}

// The picks outside the visible list, then the visible ids not picked.
export function invertPicks(picked: readonly number[], visibleIds: readonly number[]): number[] {
  const visible = new Set(visibleIds);
  const pickedSet = new Set(picked);
  return limitPicks([
    ...picked.filter((id) => !visible.has(id)),
    ...visibleIds.filter((id) => !pickedSet.has(id)),
  ]);
}

export interface PickableWork {
  id: number;
  track_count: number;
  subtitle_ready: number;
}

// Works with at least one track and no track with subtitles ready.
export function unsubtitledVisible(works: readonly PickableWork[]): number[] {
  return limitPicks(works.filter((work) => work.track_count > 0 && work.subtitle_ready === 0).map((w) => w.id));
}
