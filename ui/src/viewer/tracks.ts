// A work's tracks as the viewer lists them: read from `list_tracks`,
// de-duplicated, the first track to open, and whether a track has lines.
import type { TrackSubtitleState } from '../ipc/api';

export interface ViewerTrack {
  id: number;
  kind: string;
  title: string;
  track_number: number | null;
  disc_number: number | null;
  duration_ms: number | null;
  // The variant folder the copy sits in ("wav", "mp3 / SEなし"), when the
  // work keeps its tracks in several.
  variant: string | null;
}

// Durations this close (or unknown) make two same-named tracks one.
export const SAME_TRACK_MS = 2000;

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function readTracks(answer: unknown): ViewerTrack[] {
  if (!Array.isArray(answer)) return [];
  const tracks: ViewerTrack[] = [];
  for (const row of answer) {
    const id = num(row?.id);
    if (id === null) continue;
    tracks.push({
      id,
      kind: typeof row.kind === 'string' ? row.kind : '',
      title: typeof row.title === 'string' ? row.title : '',
      track_number: num(row.track_number),
      disc_number: num(row.disc_number),
      duration_ms: num(row.duration_ms),
      variant: typeof row.variant === 'string' && row.variant !== '' ? row.variant : null,
    });
  }
  return tracks;
}

const titleKey = (title: string) => title.normalize('NFKC').trim();
const disc = (track: ViewerTrack) => track.disc_number ?? 1;

// Copies in different variant folders (mp3/ and wav/) are not the same
// track: each is listed with its variant.
function sameTrack(a: ViewerTrack, b: ViewerTrack): boolean {
  return (
    a.variant === b.variant &&
    a.track_number === b.track_number &&
    disc(a) === disc(b) &&
    titleKey(a.title) === titleKey(b.title) &&
    (a.duration_ms === null || b.duration_ms === null || Math.abs(a.duration_ms - b.duration_ms) <= SAME_TRACK_MS)
  );
}

// Drops a track when an earlier kept one has the same variant, number,
// disc, title and a close duration; tracks without a number are always
// kept.
export function dedupeTracks(tracks: readonly ViewerTrack[]): ViewerTrack[] {
  const kept: ViewerTrack[] = [];
  for (const track of tracks) {
    if (track.track_number !== null && kept.some((other) => sameTrack(other, track))) continue;
    kept.push(track);
  }
  return kept;
}

const titleOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function playOrder(a: ViewerTrack, b: ViewerTrack): number {
  return (
    disc(a) - disc(b) ||
    (a.track_number ?? Infinity) - (b.track_number ?? Infinity) ||
    titleOrder.compare(a.title, b.title) ||
    a.id - b.id
  );
}

// The track a work opens on: the first audio track, else the first video
// one, in play order within the variant folder the list shows first (a
// work kept in mp3/ and wav/ opens on its first mp3 copy); null when it
// has neither.
export function firstTrack(tracks: readonly ViewerTrack[]): ViewerTrack | null {
  for (const kind of ['audio', 'video']) {
    const ofKind = tracks.filter((track) => track.kind === kind);
    const playable = ofKind.filter((track) => track.variant === (ofKind[0]?.variant ?? null));
    if (playable.length > 0) return [...playable].sort(playOrder)[0];
  }
  return null;
}

const NO_LINES = new Set(['none', 'queued', 'preparing', 'waiting_pack']);

// Lines are assumed until the states are known to say otherwise.
export function trackHasLines(
  loaded: boolean,
  states: ReadonlyMap<unknown, TrackSubtitleState> | undefined,
  mediaId: number | null,
): boolean {
  if (!loaded || mediaId === null) return true;
  const state = states?.get(mediaId)?.state;
  return typeof state === 'string' && !NO_LINES.has(state);
}
