import { act, fireEvent } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { MediaViewer } from './MediaViewer';

const mediaRow = (id: number, fields: Record<string, unknown> = {}) => ({
  id,
  kind: 'audio',
  title: `Track ${id}`,
  revision: 1,
  favorite: false,
  work_id: null,
  duration_ms: 60_000,
  track_number: null,
  disc_number: null,
  tags: [],
  ...fields,
});

function backend(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installAnsweringShell((command, args) => {
    if (answers[command]) return answers[command](args);
    if (command === 'get_media') return { media: mediaRow(args.mediaId as number), file_name: `f${args.mediaId}.mp3` };
    if (command === 'list_tracks' || command === 'list_track_ids') return [];
    if (command === 'track_subtitle_states') return [];
    if (command === 'work_people') return { voice_actors: [], tags: [], suggestions: 0 };
    if (command === 'subtitle_queue') return { paused: false, items: [] };
    if (command === 'subtitle_summary') return { tracks: 0, ready: 0, wanted: 0, running: 0, transcribed: 0 };
    if (command === 'plugin:window|is_fullscreen') return false;
    if (command === 'prepare_playback')
      return { url: `http://media.localhost/${args.mediaId}`, token: `t${args.mediaId}`, mime: 'audio/mpeg', kind: 'audio', playback_note: null };
    return null;
  });
}

describe('media viewer', () => {
  const page = viewTestPage();
  beforeEach(() => {
    viewStore.getState().closeViewer();
  });
  afterEach(() => {
    act(() => viewStore.getState().closeViewer());
    vi.useRealTimers();
  });

  const settle = async () => {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  };

  it('opens a work whose tracks are all images on its cover', async () => {
    backend({
      list_tracks: () => [mediaRow(11, { kind: 'image', work_id: 5 }), mediaRow(12, { kind: 'image', work_id: 5 })],
    });
    page.render(<MediaViewer filter={{}} navigate={null} total={0} />);
    await act(async () => viewStore.getState().openWork(5, 12, 'Album'));
    await vi.waitFor(() => expect(viewStore.getState().selectedMediaId).toBe(12));
  });

  it('shows one row for tracks 1.5 s apart and opens the first audio track', async () => {
    backend({
      list_tracks: () => [
        mediaRow(21, { work_id: 5, track_number: 1, title: 'Intro' }),
        mediaRow(22, { work_id: 5, track_number: 1, title: 'Intro', duration_ms: 61_500 }),
        mediaRow(23, { work_id: 5, track_number: 2, title: 'Rain' }),
      ],
    });
    page.render(<MediaViewer filter={{}} navigate={null} total={0} />);
    await act(async () => viewStore.getState().openWork(5, null, 'Album'));
    await vi.waitFor(() => expect(viewStore.getState().selectedMediaId).toBe(21));
    await vi.waitFor(() => expect(document.querySelectorAll('.viewer-tracks li')).toHaveLength(2));
  });

  it('names the variant folder of each listed copy and opens a listed one', async () => {
    backend({
      list_tracks: () => [
        { ...mediaRow(31, { work_id: 5, track_number: 1, title: '01' }), variant: 'mp3', format: 'mp3' },
        { ...mediaRow(32, { work_id: 5, track_number: 2, title: '02' }), variant: 'mp3', format: 'mp3' },
        { ...mediaRow(30, { work_id: 5, track_number: 1, title: '01' }), variant: 'wav', format: 'wav' },
      ],
    });
    page.render(<MediaViewer filter={{}} navigate={null} total={0} />);
    await act(async () => viewStore.getState().openWork(5, null, 'Album'));
    // The wav copy of track 1 has the lower id, but the work opens on the
    // first copy the list shows; every copy is listed with its variant.
    await vi.waitFor(() => expect(viewStore.getState().selectedMediaId).toBe(31));
    await vi.waitFor(() => expect(document.querySelectorAll('.viewer-tracks li')).toHaveLength(3));
    const variants = [...document.querySelectorAll('.viewer-tracks .track-variant')].map((e) => e.textContent);
    expect(variants).toEqual(['mp3', 'mp3', 'wav']);
    expect(document.querySelector('.media-viewer')?.textContent).toContain('3 tracks');
  });

  it('keeps a single file in Standard mode whatever mode is stored', async () => {
    localStorage.setItem('viewer.mode', 'theater');
    backend();
    page.render(<MediaViewer filter={{}} navigate={null} total={0} />);
    await act(async () => viewStore.getState().openViewer(3));
    await settle();
    expect(document.querySelector('.media-viewer')?.classList.contains('mode-standard')).toBe(true);
  });

  it('moves once for two quick ArrowRight presses with a grid index', async () => {
    backend();
    let finish: () => void = () => {};
    const navigate = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    page.render(<MediaViewer filter={{}} navigate={navigate} total={10} />);
    await act(async () => viewStore.getState().openViewer(3, 2));
    await settle();
    const body = document.querySelector<HTMLElement>('.viewer-body')!;
    fireEvent.keyDown(body, { key: 'ArrowRight' });
    fireEvent.keyDown(body, { key: 'ArrowRight' });
    expect(navigate).toHaveBeenCalledTimes(1);
    expect(navigate).toHaveBeenCalledWith(3);
    await act(async () => finish());
    fireEvent.keyDown(body, { key: 'ArrowRight' });
    expect(navigate).toHaveBeenCalledTimes(2);
  });

  it('closes on Escape and gives the focus back to the last shown card', async () => {
    backend();
    const gallery = document.createElement('div');
    gallery.setAttribute('data-gallery', '');
    gallery.innerHTML = '<div tabindex="0" data-media-id="3">card</div>';
    document.body.appendChild(gallery);
    page.render(<MediaViewer filter={{}} navigate={null} total={0} />);
    await act(async () => viewStore.getState().openViewer(3));
    await settle();
    expect(document.activeElement?.classList.contains('viewer-body')).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(viewStore.getState().viewerOpen).toBe(false);
    expect(document.activeElement?.getAttribute('data-media-id')).toBe('3');
    gallery.remove();
  });

  it('toggles playback with Space on a slider but not on a button', async () => {
    backend();
    page.render(<MediaViewer filter={{}} navigate={null} total={0} />);
    await act(async () => viewStore.getState().openViewer(3));
    await settle();
    const dialog = document.querySelector<HTMLElement>('.media-viewer')!;
    const slider = document.createElement('input');
    slider.type = 'range';
    const button = document.createElement('button');
    dialog.append(slider, button);
    await vi.waitFor(() => expect(document.querySelector('audio')?.getAttribute('src')).toBeTruthy());
    const audio = document.querySelector('audio');
    const play = vi.spyOn(audio!, 'play').mockResolvedValue(undefined);
    fireEvent.keyDown(button, { key: ' ' });
    expect(play).not.toHaveBeenCalled();
    fireEvent.keyDown(slider, { key: ' ' });
    expect(play).toHaveBeenCalledTimes(1);
  });
});
