import { describe, expect, it } from 'vitest';
import { dedupeTracks, firstTrack, trackHasLines, type ViewerTrack } from './tracks';

const track = (id: number, fields: Partial<ViewerTrack> = {}): ViewerTrack => ({
  id,
  kind: 'audio',
  title: 'Track',
  track_number: 1,
  disc_number: null,
  duration_ms: 60_000,
  variant: null,
  ...fields,
});

describe('work tracks', () => {
  it('folds same-numbered tracks whose durations are within 2 s', () => {
    const rows = (gap: number) => [track(1), track(2, { duration_ms: 60_000 + gap, disc_number: 1, title: ' Ｔrack ' })];
    expect(dedupeTracks(rows(1500)).map((t) => t.id)).toEqual([1]);
    expect(dedupeTracks(rows(2500)).map((t) => t.id)).toEqual([1, 2]);
    expect(dedupeTracks([track(1), track(2, { duration_ms: null })]).map((t) => t.id)).toEqual([1]);
    expect(dedupeTracks([track(1), track(2, { disc_number: 2 })]).map((t) => t.id)).toEqual([1, 2]);
    expect(dedupeTracks([track(1, { track_number: null }), track(2, { track_number: null })])).toHaveLength(2);
  });

  it('keeps the copies of a track in different variant folders, each with its variant', () => {
    const copies = [
      track(1, { variant: 'mp3' }),
      track(2, { variant: 'mp3', track_number: 2 }),
      track(3, { variant: 'wav' }),
      track(4, { variant: 'wav', track_number: 2 }),
      track(5, { variant: 'wav' }),
    ];
    expect(dedupeTracks(copies).map((t) => [t.id, t.variant])).toEqual([
      [1, 'mp3'],
      [2, 'mp3'],
      [3, 'wav'],
      [4, 'wav'],
    ]);
  });

  it('opens on the first audio track in disc, number and title order, else video, else nothing', () => {
    const rows = [
      track(9, { track_number: null, title: 'a' }),
      track(8, { track_number: 2, title: 'Track 20' }),
      track(7, { track_number: 1, disc_number: 2 }),
      track(5, { track_number: 2, title: 'Track 10' }),
      track(4, { track_number: 2, title: 'track 9' }),
      track(3, { kind: 'video', track_number: 1 }),
    ];
    expect(firstTrack(rows)?.id).toBe(4);
    expect(firstTrack([track(1, { kind: 'image' }), track(2, { kind: 'video' })])?.id).toBe(2);
    expect(firstTrack([track(1, { kind: 'image' })])).toBeNull();
  });

  it('knows when the current track has lines', () => {
    const states = new Map<unknown, { state: string }>([
      [1, { state: 'ready' }],
      [2, { state: 'queued' }],
    ]);
    expect(trackHasLines(false, undefined, 2)).toBe(true);
    expect(trackHasLines(true, states, 1)).toBe(true);
    expect(trackHasLines(true, states, 2)).toBe(false);
    expect(trackHasLines(true, states, 3)).toBe(false);
  });
});
