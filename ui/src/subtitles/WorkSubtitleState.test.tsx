import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { queryKeys } from '../queryKeys';
import { viewTestPage } from '../testing/viewPage';
import type { SubtitleSummary } from './queue';
import { queueOf } from './testing';
import { WorkSubtitleState } from './WorkSubtitleState';

const summary = (tracks: number, ready: number, wanted: number, running = 0, transcribed = 0): SubtitleSummary => ({
  tracks,
  ready,
  wanted,
  running,
  transcribed,
});

describe('WorkSubtitleState', () => {
  const page = viewTestPage();

  const show = async (work: SubtitleSummary, paused = false, waitingFor: 'speech_pack' | null = null) => {
    const shell = installAnsweringShell((command) => {
      if (command === 'subtitle_summary') return work;
      if (command === 'subtitle_queue') return queueOf([], { paused, waiting_for: waitingFor });
      if (command === 'set_high_quality_asr' || command === 'download_translation_pack') return null;
      if (command === 'prepare_subtitles' || command === 'cancel_prepare') throw 'SUBTITLES_FAILED';
      return null;
    });
    const view = page.render(<WorkSubtitleState workId={5} />);
    // Both answers in the cache, then drawn.
    await waitFor(() => {
      expect(page.client.getQueryData(queryKeys.subtitleSummary(null, 5, null))).toBeDefined();
      expect(page.client.getQueryData(queryKeys.subtitleQueue(5))).toBeDefined();
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    return { shell, text: () => view.container.textContent };
  };

  it.each([
    ['nothing without tracks', summary(0, 0, 0), false, ''],
    ['done', summary(4, 4, 4), false, ' 4/4'],
    ['transcribing', summary(4, 1, 4, 1, 1), false, 'Subtitles 1/4 · Transcribing…Stop'],
    ['translating', summary(4, 1, 4, 0, 4), false, 'Subtitles 1/4 · Translating…Stop'],
    ['paused', summary(4, 1, 4, 0, 4), true, 'Subtitles 1/4 · Subtitles pausedResumeStop'],
    ['not asked for', summary(4, 1, 1), false, 'Make subtitles'],
  ])('%s', async (_name, work, paused, text) => {
    const { text: shown } = await show(work, paused);
    expect(shown()).toBe(text);
  });

  it.each([
    ['nothing can start', summary(2, 0, 2), false,
      'Subtitles 0/2 · Waiting for the speech-recognition packInstall speech recognitionStop'],
    ['paused first', summary(2, 0, 2), true, 'Subtitles 0/2 · Subtitles pausedResumeStop'],
    ['a subtitle file being read', summary(2, 0, 2, 1, 0), false, 'Subtitles 0/2 · Transcribing…Stop'],
    ['only translation left', summary(2, 0, 2, 0, 2), false, 'Subtitles 0/2 · Translating…Stop'],
  ])('without a speech recogniser: %s', async (_name, work, paused, text) => {
    const { text: shown } = await show(work, paused, 'speech_pack');
    expect(shown()).toBe(text);
  });

  it('asks for the work and ignores a failure, then reloads the summary', async () => {
    const { shell } = await show(summary(4, 0, 0));
    const loads = shell.sent('subtitle_summary').length;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Make subtitles' })));
    expect(shell.sent('prepare_subtitles')).toEqual([{ scope: { work_id: 5 } }]);
    expect(shell.sent('subtitle_summary').length).toBeGreaterThan(loads);
    expect(screen.getByRole('button', { name: 'Make subtitles' })).toBeTruthy();
  });

  it('installs the speech-recognition pack from the waiting work', async () => {
    const { shell } = await show(summary(2, 0, 2), false, 'speech_pack');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Install speech recognition' })));
    expect(shell.sent('download_translation_pack')).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Download' })));
    expect(shell.sent('set_high_quality_asr')).toEqual([{ enabled: true }]);
    expect(shell.sent('download_translation_pack')).toHaveLength(1);
  });

  it('resumes a paused queue and stops the work', async () => {
    const { shell } = await show(summary(4, 1, 4), true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Resume' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Stop' })));
    expect(shell.sent('set_subtitles_paused')).toEqual([{ paused: false }]);
    expect(shell.sent('cancel_prepare')).toEqual([{ scope: { work_id: 5 } }]);
  });
});
