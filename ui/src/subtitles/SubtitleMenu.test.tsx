import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { NO_CHANGES, type SubtitlePace, type WaitingWork } from './queue';
import { queueChanges } from './queueChanges';
import { SubtitleMenu } from './SubtitleMenu';
import { subtitleMenuStore } from './subtitleMenuStore';
import { waiting } from './testing';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Held {
  resolve(value: unknown): void;
}

// The backend's queue: waiting works in order, the rest of the library,
// the pause and the pace; reorders can be held until the test answers.
function queueBackend(
  works: WaitingWork[],
  extra: { library_works?: number; pace?: SubtitlePace; waiting_for?: 'speech_pack' } = {},
) {
  const state = {
    waiting_for: extra.waiting_for ?? null,
    next: works,
    cancelled: new Map<number, number>(),
    library_works: extra.library_works,
    paused: false,
    pace: extra.pace ?? ({ speed: 'normal', reason: null } as SubtitlePace),
    holdReorders: false,
    held: [] as Held[],
  };
  const applyOrder = (ids: number[]) => {
    const moved = ids.map((id) => state.next.find((work) => work.work_id === id)!).filter(Boolean);
    const others = state.next.filter((work) => !ids.includes(work.work_id!));
    state.next = [...moved, ...others];
  };
  const shell = installAnsweringShell((command, args) => {
    const scope = (args.scope ?? {}) as Record<string, unknown>;
    switch (command) {
      case 'subtitle_queue': {
        const limit = Number(args.limit);
        return {
          now: [],
          next: state.next.slice(0, limit).map((work, index) => ({ ...work, position: index + 1 })),
          waiting_works: state.next.length,
          library_works: state.library_works,
          library_rest: 0,
          paused: state.paused,
          waiting_for: state.waiting_for,
        };
      }
      case 'set_high_quality_asr':
      case 'download_translation_pack':
        return null;
      case 'subtitle_summary':
        return { tracks: 0, ready: 0, wanted: 0, running: 0, transcribed: 0 };
      case 'subtitle_pace':
        return state.pace;
      case 'set_subtitle_pace':
        state.pace = { ...state.pace, speed: args.speed as SubtitlePace['speed'] };
        return state.pace;
      case 'cancel_prepare': {
        if (scope.library) state.library_works = 0;
        for (const id of (scope.work_ids as number[] | undefined) ?? []) {
          const index = state.next.findIndex((work) => work.work_id === id);
          if (index >= 0) {
            state.cancelled.set(id, index);
            state.next = state.next.filter((work) => work.work_id !== id);
          }
        }
        return 1;
      }
      case 'restore_subtitle_request': {
        const id = Number(args.workId);
        const index = state.cancelled.get(id);
        if (index === undefined) return 0;
        state.next.splice(index, 0, works.find((work) => work.work_id === id)!);
        return 1;
      }
      case 'reorder_subtitle_queue': {
        const ids = args.workIds as number[];
        if (!state.holdReorders) {
          applyOrder(ids);
          return null;
        }
        return new Promise((resolve) =>
          state.held.push({
            resolve: (value) => {
              applyOrder(ids);
              resolve(value);
            },
          }),
        );
      }
      case 'prepare_subtitles': {
        const id = (scope.work_ids as number[])[0];
        const playing = state.next.filter((work) => work.playing);
        applyOrder([...playing.map((work) => work.work_id!), id]);
        return 1;
      }
    }
    throw 'stub: no answer';
  });
  return { state, shell };
}

const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const steps = async (ms: number) => {
  for (let at = 0; at < ms; at += 50) await flush(Math.min(50, ms - at));
};

describe('SubtitleMenu', () => {
  const page = viewTestPage();
  beforeEach(() => {
    vi.useFakeTimers();
    subtitleMenuStore.setState({ open: false });
    queueChanges.setState({ ...NO_CHANGES, pending: 0, error: null });
  });
  afterEach(() => vi.useRealTimers());

  const renderMenu = async (open = true) => {
    subtitleMenuStore.setState({ open });
    page.render(<SubtitleMenu />);
    await flush();
  };
  const shownKeys = () => [...document.querySelectorAll('[data-row-key]')].map((row) => row.getAttribute('data-row-key'));
  const control = (key: string, name: string) =>
    document.querySelector(`[data-row-key="${key}"] [data-control="${name}"]`) as HTMLButtonElement;
  const click = async (element: Element) => {
    await act(async () => fireEvent.click(element));
  };
  const trigger = () => document.querySelector('.subtitle-menu-label')!.textContent;

  it('takes a removed work back at its place with undo, and the offer ends after 5 s', async () => {
    const { shell } = queueBackend([waiting(1, 1), waiting(2, 2), waiting(3, 3)]);
    await renderMenu();
    expect(shownKeys()).toEqual(['w1', 'w2', 'w3']);

    await click(control('w2', 'remove'));
    expect(shownKeys()).toEqual(['w1', 'w3']);
    screen.getByText('Removed ‘Work 2’');
    await flush();
    expect(shell.sent('cancel_prepare')).toEqual([{ scope: { work_ids: [2] } }]);

    await flush(4000);
    await click(screen.getByRole('button', { name: 'Undo' }));
    expect(shownKeys()).toEqual(['w1', 'w2', 'w3']);
    expect(screen.queryByText('Removed ‘Work 2’')).toBeNull();
    await flush();
    expect(shell.sent('restore_subtitle_request')).toEqual([{ workId: 2 }]);
    expect(queueChanges.getState().removed).toEqual([]);
    expect(shownKeys()).toEqual(['w1', 'w2', 'w3']);

    await click(control('w2', 'remove'));
    await flush(5000);
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
    await flush(3000);
    expect(shownKeys()).toEqual(['w1', 'w3']);
    expect(shell.sent('restore_subtitle_request')).toHaveLength(1);
  });

  it('says what the queue waits for without a speech recogniser, and installs it', async () => {
    const { shell } = queueBackend([waiting(1, 1)], { waiting_for: 'speech_pack' });
    await renderMenu();
    // The header button says the works wait, without a spinner: nothing runs.
    const trigger = document.querySelector('.subtitle-menu-trigger')!;
    expect(trigger.textContent).toContain('Waiting for the speech-recognition pack');
    expect(trigger.querySelector('.spinner')).toBeNull();
    const notice = screen
      .getAllByText('Waiting for the speech-recognition pack')
      .find((element) => element.closest('[role="status"]'))!;
    expect(notice.closest('[role="status"]')!.textContent).toContain(
      'Tracks without subtitle files of their own are transcribed once the speech-recognition pack is installed.',
    );
    await click(screen.getByRole('button', { name: 'Install speech recognition' }));
    await flush();
    // Nothing leaves the internet before the user says yes.
    expect(shell.sent('download_translation_pack')).toHaveLength(0);
    expect(screen.getByRole('group').textContent).toMatch(/Download the speech-recognition pack/);
    await click(screen.getByRole('button', { name: 'Download' }));
    await flush();
    expect(shell.sent('set_high_quality_asr')).toEqual([{ enabled: true }]);
    expect(shell.sent('download_translation_pack')).toHaveLength(1);
  });

  it('shows no waiting reason while a recogniser is set up', async () => {
    queueBackend([waiting(1, 1)]);
    await renderMenu();
    expect(screen.queryByText('Waiting for the speech-recognition pack')).toBeNull();
  });

  it('sends quick reorders in the order made and holds the shown order until the last is confirmed', async () => {
    const { state, shell } = queueBackend([waiting(1, 1), waiting(2, 2), waiting(3, 3), waiting(4, 4)]);
    await renderMenu();
    state.holdReorders = true;
    await click(control('w1', 'down'));
    await click(control('w1', 'down'));
    await click(control('w4', 'up'));
    expect(shownKeys()).toEqual(['w2', 'w3', 'w4', 'w1']);
    await flush();
    expect(shell.sent('reorder_subtitle_queue')).toHaveLength(1);

    state.held[0].resolve(null);
    await flush();
    state.held[1].resolve(null);
    await flush();
    expect(shell.sent('reorder_subtitle_queue').map((args) => args.workIds)).toEqual([
      [2, 1, 3, 4],
      [2, 3, 1, 4],
      [2, 3, 4, 1],
    ]);
    // A poll meanwhile shows the backend's order under the shown one.
    await flush(2000);
    expect(shownKeys()).toEqual(['w2', 'w3', 'w4', 'w1']);
    expect(queueChanges.getState()).toMatchObject({ pending: 1, order: ['w2', 'w3', 'w4', 'w1'] });

    const loads = shell.sent('subtitle_queue').length;
    state.held[2].resolve(null);
    await flush();
    expect(shell.sent('subtitle_queue').length).toBeGreaterThan(loads);
    expect(queueChanges.getState()).toMatchObject({ pending: 0, order: null });
    expect(shownKeys()).toEqual(['w2', 'w3', 'w4', 'w1']);
  });

  it('moves a work to the front right behind the playing work', async () => {
    const { shell } = queueBackend([waiting(1, 1, { playing: true }), waiting(2, 2), waiting(3, 3), waiting(4, 4)]);
    await renderMenu();
    expect(control('w1', 'front').disabled).toBe(true);
    expect(control('w2', 'front').disabled).toBe(true);
    await click(control('w4', 'front'));
    expect(shownKeys()).toEqual(['w1', 'w4', 'w2', 'w3']);
    await flush();
    expect(shell.sent('prepare_subtitles')).toEqual([{ scope: { work_ids: [4], front: true } }]);
    expect(shownKeys()).toEqual(['w1', 'w4', 'w2', 'w3']);
  });

  it('moves a row by Up on its drag handle and keeps the focus on that handle', async () => {
    const { shell } = queueBackend([waiting(1, 1), waiting(2, 2), waiting(3, 3)]);
    await renderMenu();
    const handle = control('w3', 'handle');
    handle.focus();
    await act(async () => fireEvent.keyDown(handle, { key: 'ArrowUp' }));
    expect(shownKeys()).toEqual(['w1', 'w3', 'w2']);
    expect(document.activeElement).toBe(control('w3', 'handle'));
    await flush();
    expect(shell.sent('reorder_subtitle_queue')).toEqual([{ workIds: [1, 3, 2] }]);
  });

  it('shows a queue of only the rest of the library, whose remove cancels only the rest', async () => {
    const { shell } = queueBackend([], { library_works: 120 });
    await renderMenu();
    expect(trigger()).toBe('Making subtitles · 120');
    screen.getByText('120 in queue');
    screen.getByText('Rest of the library · 120 works');
    expect(shownKeys()).toEqual([]);
    await click(screen.getByRole('button', { name: 'Remove the rest' }));
    await flush();
    expect(shell.sent('cancel_prepare')).toEqual([{ scope: { library: true } }]);
  });

  it('keeps the running label for 3 s after the last work finishes', async () => {
    const { state, shell } = queueBackend([waiting(1, 1)]);
    await renderMenu(false);
    expect(trigger()).toBe('Making subtitles · 1');
    state.next = [];
    // The poll at 3 s finds the queue empty. Time moves in small steps, so
    // that each answer is drawn (and its effects run) when it arrives.
    await steps(3000);
    expect(shell.sent('subtitle_queue')).toHaveLength(2);
    expect(document.querySelector('.subtitle-menu-count')?.textContent).toBe('1');
    await steps(2900);
    expect(trigger()).toBe('Making subtitles · 1');
    await steps(200);
    expect(trigger()).toBe('Subtitles');
  });

  it('explains a quiet choice that the heat holds back', async () => {
    const { state, shell } = queueBackend([], { pace: { speed: 'normal', reason: null } });
    await renderMenu();
    screen.getByText('Balanced with your other work');
    state.pace = { speed: 'normal', reason: 'heat' };
    await click(screen.getByRole('radio', { name: 'Quiet' }));
    await flush();
    expect(shell.sent('set_subtitle_pace')).toEqual([{ speed: 'quiet' }]);
    expect((screen.getByRole('radio', { name: 'Quiet' }) as HTMLInputElement).checked).toBe(true);
    screen.getByText('Slowed down while the device is hot');
  });
});
