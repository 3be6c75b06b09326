import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import { ActivityStatus } from './ActivityStatus';
import { installHeaderBackend, snapshotOf } from './testing';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const page = viewTestPage();
const line = () => document.querySelector('.activity-status');

const failures = (names: string[]) => ({
  count: names.length,
  files: names.map((name, i) => ({ media_id: i + 1, name, stage: 'transcribe' })),
});

describe('ActivityStatus', () => {
  afterEach(() => vi.useRealTimers());

  it('shows the working line while the scan reads the chosen folder', async () => {
    installHeaderBackend();
    const snapshot = snapshotOf({ status: 'running', root_id: 3, discovered: 5, indexed: 2 });
    page.render(<ActivityStatus snapshot={snapshot} scopeRoots={[3]} />);
    await waitFor(() => expect(line()?.getAttribute('data-form')).toBe('working'));
    expect(line()?.textContent).toContain('Organizing files…');
    expect(line()?.textContent).toContain('files 2/5');
  });

  it('names the first three failed files and retries all of them', async () => {
    const shell = installHeaderBackend({ analysis_failures: failures(['a.mp3', 'b.mp3', 'c.mp3', 'd.mp3']) });
    page.render(<ActivityStatus snapshot={snapshotOf()} scopeRoots={[]} />);
    await screen.findByText('Transcript failed: 4 files · a.mp3, b.mp3, c.mp3 …');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(shell.sent('retry_failed_analysis')).toEqual([{ mediaId: null }]));
    await waitFor(() => expect(shell.sent('analysis_failures').length).toBeGreaterThan(1));
  });

  it('shows a real analysis error as a warning', async () => {
    installHeaderBackend();
    page.render(<ActivityStatus snapshot={snapshotOf({ analysis_error: 'decoder_failed' })} scopeRoots={[]} />);
    await waitFor(() => expect(line()?.getAttribute('data-form')).toBe('error'));
  });

  it('treats a partial analysis as idle, counting skipped files of the chosen folders only', async () => {
    installHeaderBackend();
    const snapshot = snapshotOf({ root_id: 2, skipped: 3, analysis_error: 'analysis_partial_media' });
    const view = page.render(<ActivityStatus snapshot={snapshot} scopeRoots={[2]} />);
    await screen.findByText('3 unreadable files ›');
    expect(line()?.getAttribute('data-form')).toBe('idle');
    view.rerender(<ActivityStatus snapshot={snapshot} scopeRoots={[7]} />);
    await waitFor(() => expect(line()).toBeNull());
  });

  it('offers the pack pill while the pack is missing, opening the subtitle settings', async () => {
    installHeaderBackend({ translation_status: translationStatus(pack('missing', 0, 300)) });
    page.render(<ActivityStatus snapshot={snapshotOf()} scopeRoots={[]} />);
    const pill = await screen.findByRole('button', { name: /Needed: translation pack/ });
    fireEvent.click(pill);
    const { viewStore } = await import('../stores');
    expect(viewStore.getState()).toMatchObject({ settingsOpen: true, settingsSection: 'subtitles' });
  });

  it('serves ten progress events in a second with one refresh at once and one after the window', async () => {
    vi.useFakeTimers();
    const shell = installHeaderBackend();
    page.render(<ActivityStatus snapshot={snapshotOf()} scopeRoots={[]} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    const fetched = () => shell.sent('transcript_progress').length;
    const before = fetched();
    expect(before).toBe(1);
    await act(async () => {
      for (let i = 0; i < 10; i += 1) {
        shell.emit('library-progress', snapshotOf({ sequence: i + 2 }));
        await vi.advanceTimersByTimeAsync(100);
      }
    });
    expect(fetched()).toBe(before + 1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(600);
    });
    expect(fetched()).toBe(before + 2);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(fetched()).toBe(before + 2);
  });
});
