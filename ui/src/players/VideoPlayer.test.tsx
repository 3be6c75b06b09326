import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import type { MediaElementHolder } from '../playback';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import { VideoPlayer } from './VideoPlayer';

const summary = (wanted: number, ready: number) => ({ tracks: 1, ready, wanted, running: 0, transcribed: 0 });

function shellFor(over: Record<string, unknown>) {
  return installAnsweringShell((command) => {
    if (command in over) return over[command];
    switch (command) {
      case 'prepare_playback':
        return { url: 'media://localhost/v', token: 'v'.repeat(32), mime: 'video/mp4', kind: 'video', playback_note: null };
      case 'list_transcript':
        return { items: [], next_cursor: null };
      case 'analysis_failures':
        return { files: [] };
      case 'subtitle_queue':
        return { now: [], next: [], waiting_works: 0, library_rest: 0, paused: false };
      default:
        return null;
    }
  });
}

const view = (id: number) => (
  <VideoPlayer mediaId={id} title="clip" media={{ id, work_id: 3, duration_ms: 10_000 }} holder={{ current: null }} />
);

describe('video player', () => {
  const page = viewTestPage();

  it('offers a retry after a failed analysis and asks again for this item', async () => {
    const shell = shellFor({ analysis_failures: { files: [{ media_id: 9 }] }, subtitle_summary: summary(0, 0) });
    page.render(view(9));
    fireEvent.click(await screen.findByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(shell.sent('retry_failed_analysis')).toEqual([{ mediaId: 9 }]));
    expect(screen.getByText('Transcription failed')).toBeTruthy();
  });

  it('shows the start hint when nothing was asked for, and the waiting line while subtitles are wanted', async () => {
    shellFor({ subtitle_summary: summary(0, 0) });
    const first = page.render(view(4));
    expect(await screen.findByText('No subtitles')).toBeTruthy();
    first.unmount();
    page.client.clear();
    shellFor({ subtitle_summary: summary(1, 0) });
    page.render(view(5));
    expect(await screen.findByText('Preparing subtitles…')).toBeTruthy();
    expect(screen.queryByText('No subtitles')).toBeNull();
  });

  it('shows the asset note as a status line', async () => {
    shellFor({
      prepare_playback: { url: 'media://localhost/v', token: 'w'.repeat(32), mime: 'video/mp4', kind: 'video', playback_note: 'playback_compatible' },
    });
    page.render(view(6));
    expect((await screen.findByRole('status')).textContent).toBe('Device-friendly playback · up to 720p · original untouched');
  });

  it.each([
    ['plays the next row of the work at the end of a track', 11, 12],
    ['stops after the last row', 13, null],
  ])('%s', async (_name, current, expected) => {
    shellFor({});
    const onSelect = vi.fn();
    const holder: MediaElementHolder = { current: null };
    const tracks = [11, 12, 13].map((id) => ({ id, title: `Part ${id}`, track_number: id - 10 }));
    const { container } = page.render(
      <VideoPlayer
        mediaId={current}
        title="clip"
        media={{ id: current, work_id: 3, duration_ms: 10_000 }}
        holder={holder}
        tracks={tracks}
        onSelectTrack={onSelect}
      />,
    );
    const video = container.querySelector('video')!;
    await waitFor(() => expect(holder.current).toBe(video));
    video.dispatchEvent(new Event('ended'));
    if (expected === null) expect(onSelect).not.toHaveBeenCalled();
    else expect(onSelect).toHaveBeenCalledWith(expected);
  });

  it('shows the pack card in the callout and blocks export without lines in the settings', async () => {
    shellFor({
      subtitle_summary: summary(0, 0),
      translation_status: translationStatus(pack('missing', 0, 1000)),
    });
    const { container } = page.render(view(8));
    const callout = await waitFor(() => {
      const found = container.querySelector<HTMLElement>('.transcript-callout');
      expect(found).not.toBeNull();
      return found!;
    });
    expect(await within(callout).findByText('Needed: translation pack')).toBeTruthy();
    expect(within(callout).getByText('No subtitles')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Subtitle settings' }));
    const settings = screen.getByRole('dialog', { name: 'Subtitle settings' });
    expect(within(settings).getByText('No lines to export')).toBeTruthy();
    expect(within(settings).getByRole('button', { name: 'SRT subtitles (.srt)' })).toHaveProperty('disabled', true);
  });
});
