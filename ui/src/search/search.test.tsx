import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { initialViewFields, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { LineHitsList } from './LineHitsList';
import { SearchPage } from './SearchPage';

const lineHit = {
  media_id: 21,
  work_id: 4,
  work_title: 'Rainy night',
  cover_id: 9,
  media_title: 'Track 2',
  start_ms: 95_000,
  text: '雨が降る',
  translation: 'It rains',
};
const sceneHit = { media_id: 30, work_id: null, work_title: null, cover_id: null, media_title: 'beach.jpg' };

function searchShell() {
  return installAnsweringShell((command) => {
    if (command === 'search_lines') return [lineHit];
    if (command === 'scene_search') return [sceneHit];
    return null;
  });
}

describe('search', () => {
  const page = viewTestPage();
  beforeEach(() => viewStore.setState(initialViewFields()));

  const type = (text: string) => fireEvent.change(screen.getByRole('searchbox', { name: 'Search' }), { target: { value: text } });

  it('runs no search for a text of spaces and shows the description', async () => {
    vi.useFakeTimers();
    try {
      const shell = searchShell();
      page.render(<SearchPage />);
      type('   ');
      await act(() => vi.advanceTimersByTimeAsync(1_000));
      expect(shell.sent('scene_search')).toEqual([]);
      expect(screen.getAllByText('Find library images by words (e.g. sea, indoor)')).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('starts one search 220 ms after the last of keystrokes 100 ms apart', async () => {
    vi.useFakeTimers();
    try {
      const shell = searchShell();
      page.render(<SearchPage />);
      for (const text of ['s', 'se', 'sea']) {
        type(text);
        await act(() => vi.advanceTimersByTimeAsync(100));
      }
      await act(() => vi.advanceTimersByTimeAsync(119));
      expect(shell.sent('scene_search')).toEqual([]);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(shell.sent('scene_search')).toEqual([{ query: 'sea', limit: 100 }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens a scene hit at 0 and a dialogue hit at its line', async () => {
    searchShell();
    page.render(<SearchPage />);
    type(' beach ');
    fireEvent.click(await screen.findByRole('button', { name: 'beach.jpg' }));
    expect(viewStore.getState()).toMatchObject({ viewerOpen: true, selectedMediaId: 30, selectedWorkId: null, pendingSeek: { mediaId: 30, ms: 0 } });

    fireEvent.click(screen.getByRole('tab', { name: 'Dialogue' }));
    expect(await screen.findByText('1 match')).toBeTruthy();
    const hit = screen.getByRole('button', { name: /Rainy night › Track 2/ });
    expect(hit.textContent).toContain('1:35');
    expect(hit.textContent).toContain('It rains');
    fireEvent.click(hit);
    expect(viewStore.getState()).toMatchObject({
      selectedMediaId: 21,
      selectedWorkId: 4,
      selectedWorkTitle: 'Rainy night',
      selectedWorkCoverId: 9,
      pendingSeek: { mediaId: 21, ms: 95_000 },
    });
  });

  it('serves the dialogue tab from the lines scope search of the same text', async () => {
    const shell = searchShell();
    const first = page.render(<LineHitsList query="rain" />);
    expect(await screen.findByRole('region', { name: '1 matching line' })).toBeTruthy();
    first.unmount();
    page.render(<SearchPage />);
    fireEvent.click(screen.getByRole('tab', { name: 'Dialogue' }));
    type('rain');
    expect(await screen.findByText('1 match')).toBeTruthy();
    expect(shell.sent('search_lines')).toEqual([{ query: 'rain', limit: 100 }]);
  });

  it.each([
    ['no lines', [], 'No matching lines'],
    ['a failure', new Error('SEARCH_UNAVAILABLE: index not ready'), null],
  ])('the lines scope shows %s', async (_name, answer, text) => {
    installAnsweringShell(() => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    page.render(<LineHitsList query="rain" />);
    if (text) expect(await screen.findByText(text)).toBeTruthy();
    else expect((await screen.findByRole('alert')).textContent).not.toBe('');
  });
});
