import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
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
});
