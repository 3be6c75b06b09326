import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { AudioPlayer, type AudioMedia } from './AudioPlayer';

const IDS = Array.from({ length: 300 }, (_, i) => i + 1);
const row = (id: number) => ({ id, title: `Track ${id}`, track_number: id });

function answer(command: string, args: Record<string, unknown>): unknown {
  switch (command) {
    case 'list_tracks': {
      const after = (args.afterId as number | null) ?? 0;
      return IDS.filter((id) => id > after).slice(0, args.limit as number).map(row);
    }
    case 'list_track_ids':
      return IDS;
    case 'get_waveform':
      return { peaks: [0.2, 0.4], duration_ms: 60_000 };
    case 'prefetch_waveform':
      return false;
    case 'prepare_playback':
      return { url: 'media://localhost/a', token: 'a'.repeat(32), mime: 'audio/mpeg', kind: 'audio', playback_note: null };
    case 'list_transcript':
      return { items: [], next_cursor: null };
    default:
      return null;
  }
}

const media = (id: number): AudioMedia => ({
  id,
  title: `Track ${id}`,
  work_id: 7,
  work_title: 'A work',
  product_code: 'RJ01234567',
  track_number: id,
});

describe('audio player', () => {
  const page = viewTestPage();
  beforeEach(() => viewStore.setState({ shuffle: false, repeatMode: 'off', shuffleSeen: [], playbackHistory: [] }));

  it('pages 128 tracks at a time while next and previous walk the whole id list', async () => {
    const shell = installAnsweringShell(answer);
    const onSelect = vi.fn();
    const holder = { current: null };
    const { rerender } = page.render(<AudioPlayer media={media(128)} holder={holder} onSelectTrack={onSelect} />);
    const section = await screen.findByRole('region', { name: 'Tracks' });
    expect(within(section).getAllByRole('listitem')).toHaveLength(128);
    expect(within(section).getByRole('heading').textContent).toBe('Tracks · 128+');
    expect(screen.getByText('Track 128 · Track 128')).toBeTruthy();
    await waitFor(() => expect(shell.sent('list_track_ids')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Next track' })).toHaveProperty('disabled', false));
    fireEvent.click(screen.getByRole('button', { name: 'Next track' }));
    expect(onSelect).toHaveBeenLastCalledWith(129);

    fireEvent.click(within(section).getByRole('button', { name: 'More tracks' }));
    await waitFor(() => expect(shell.sent('list_tracks').at(-1)).toMatchObject({ workId: 7, afterId: 128, limit: 128 }));
    await screen.findByRole('button', { name: 'To first tracks' });

    rerender(<AudioPlayer media={media(300)} holder={holder} onSelectTrack={onSelect} />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Next track' })).toHaveProperty('disabled', true));
    fireEvent.click(screen.getByRole('button', { name: 'Previous track' }));
    expect(onSelect).toHaveBeenLastCalledWith(299);
    expect(viewStore.getState().playbackHistory.slice(-1)).toEqual([299]);
    // The page cursor went back to the first page with the new item.
    expect(shell.sent('list_tracks').at(-1)).toMatchObject({ afterId: null });
  });

  it('names each copy\'s variant and each row\'s disc, apart from the name and the state', async () => {
    const rows = [
      { id: 1, title: '01_はじまり', track_number: 1, disc_number: 1, variant: 'mp3' },
      { id: 2, title: '01_はじまり', track_number: 1, disc_number: 1, variant: 'wav' },
      { id: 3, title: '03_おわり', track_number: 3, disc_number: 2, variant: 'mp3' },
    ];
    installAnsweringShell((command, args) =>
      command === 'list_tracks' ? rows : command === 'list_track_ids' ? [1, 2, 3] : answer(command, args),
    );
    page.render(<AudioPlayer media={media(1)} holder={{ current: null }} />);
    const section = await screen.findByRole('region', { name: 'Tracks' });
    const items = within(section).getAllByRole('listitem');
    expect(within(section).getByRole('heading').textContent).toBe('Tracks · 3');
    const parts = (item: HTMLElement) => [...item.querySelectorAll('button > span')].map((span) => span.textContent);
    expect(parts(items[0])).toEqual(['Disc 1', '01', '01_はじまり', 'mp3', 'Now playing']);
    expect(parts(items[1])).toEqual(['Disc 1', '01', '01_はじまり', 'wav']);
    expect(parts(items[2])).toEqual(['Disc 2', '03', '03_おわり', 'mp3']);
    // The heading names the playing track's disc and copy too.
    expect(document.querySelector('.audio-title')?.textContent).toBe('Disc 1 · Track 01 · Track 1 · mp3');
  });

  it('plays in order through the playing track\'s variant only', async () => {
    // Tracks 1-2 are the mp3 copies, 3-4 the wav copies of one work.
    const variants: Record<number, number[]> = { 1: [1, 2], 2: [1, 2], 3: [3, 4], 4: [3, 4] };
    const shell = installAnsweringShell((command, args) =>
      command === 'list_track_ids'
        ? (variants[args.mediaId as number] ?? [1, 2, 3, 4])
        : command === 'list_tracks'
          ? [1, 2, 3, 4].map(row)
          : answer(command, args),
    );
    const onSelect = vi.fn();
    const holder = { current: null };
    const { rerender } = page.render(<AudioPlayer media={media(1)} holder={holder} onSelectTrack={onSelect} />);
    await waitFor(() => expect(shell.sent('list_track_ids').at(-1)).toMatchObject({ workId: 7, mediaId: 1 }));
    rerender(<AudioPlayer media={media(2)} holder={holder} onSelectTrack={onSelect} />);
    // The end of the mp3 copies: the wav copies do not follow.
    await waitFor(() => expect(screen.getByRole('button', { name: 'Next track' })).toHaveProperty('disabled', true));
    expect(shell.sent('list_track_ids')).toHaveLength(1);

    rerender(<AudioPlayer media={media(3)} holder={holder} onSelectTrack={onSelect} />);
    await waitFor(() => expect(shell.sent('list_track_ids').at(-1)).toMatchObject({ mediaId: 3 }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Next track' })).toHaveProperty('disabled', false));
    fireEvent.click(screen.getByRole('button', { name: 'Next track' }));
    expect(onSelect).toHaveBeenLastCalledWith(4);
  });

  it('disables next once shuffle has played every track with repeat off', async () => {
    installAnsweringShell(answer);
    viewStore.setState({ shuffle: true, repeatMode: 'off', shuffleSeen: IDS });
    page.render(<AudioPlayer media={media(5)} holder={{ current: null }} />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Next track' })).toHaveProperty('disabled', true));
    fireEvent.click(screen.getByRole('button', { name: 'Repeat off' }));
    expect(screen.getByRole('button', { name: 'Repeat all' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Next track' })).toHaveProperty('disabled', false);
  });
});
