import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell, installFakeShell } from '../ipc/testing';
import { contextMenuState } from '../menu';
import { queryKeys } from '../queryKeys';
import { initialViewFields, pickStore, viewStore, type PickNote, type PickableWork } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { HideDialog } from './HideDialog';
import { SelectionBar } from './SelectionBar';
import { noteLifetime, SelectionNote } from './SelectionNote';
import { splitTagNames, TagDialog } from './TagDialog';

const work = (id: number, extra: Partial<PickableWork> = {}): PickableWork => ({
  id,
  track_count: 2,
  subtitle_ready: 0,
  ...extra,
});

function menuItem(id: string) {
  const found = contextMenuState.getState().items.find((item) => item.id === id);
  if (!found) throw new Error(`no menu item ${id}`);
  return found;
}

describe('selection', () => {
  const page = viewTestPage();
  beforeEach(() => {
    viewStore.setState(initialViewFields());
    pickStore.setState({ ids: [], mode: true, anchor: null, visible: [], note: null });
    contextMenuState.getState().close();
  });

  it.each<[string, number[], PickableWork[], 'all' | 'invert' | 'no-subtitles', number[]]>([
    ['invert keeps picks outside the view', [1, 2, 90], [work(1), work(2), work(3)], 'invert', [90, 3]],
    ['all visible adds the unpicked', [2], [work(1), work(2)], 'all', [2, 1]],
    [
      'without subtitles skips works with ready subtitles or no tracks',
      [],
      [work(1, { subtitle_ready: 1 }), work(2, { track_count: 0 }), work(3)],
      'no-subtitles',
      [3],
    ],
  ])('quick select: %s', (_name, picked, visible, which, expected) => {
    installAnsweringShell(() => null);
    pickStore.setState({ ids: picked, visible });
    page.render(<SelectionBar />);
    fireEvent.click(screen.getByRole('button', { name: 'Quick select' }));
    act(() => menuItem(which).onSelect!());
    expect(pickStore.getState().ids).toEqual(expected);
  });

  it('never adds more than 500 works without subtitles', () => {
    installAnsweringShell(() => null);
    pickStore.setState({ visible: Array.from({ length: 700 }, (_, i) => work(i + 1)) });
    page.render(<SelectionBar />);
    fireEvent.click(screen.getByRole('button', { name: 'Quick select' }));
    act(() => menuItem('no-subtitles').onSelect!());
    expect(pickStore.getState().ids).toHaveLength(500);
  });

  it('makes subtitles for the picks at the front, resumes the queue and clears the picks; a second click while it runs is ignored', async () => {
    const shell = installFakeShell();
    pickStore.setState({ ids: [4, 5], visible: [work(4)] });
    page.client.setQueryData(queryKeys.subtitleQueue(3), { paused: true, now: [], next: [] });
    const refresh = vi.spyOn(page.client, 'invalidateQueries');
    page.render(<SelectionBar />);
    const make = screen.getByRole('button', { name: 'Make subtitles' });
    fireEvent.click(make);
    fireEvent.click(make);
    const backend = () => shell.calls.filter((call) => !call.command.startsWith('plugin:'));
    await waitFor(() => expect(backend().map((call) => call.command)).toEqual(['prepare_subtitles']));
    expect(backend()[0].args).toEqual({ scope: { work_ids: [4, 5], front: true } });
    expect(make).toHaveProperty('disabled', true);
    act(() => backend()[0].resolve(null));
    await waitFor(() => expect(backend()[1]?.command).toBe('set_subtitles_paused'));
    expect(backend()[1].args).toEqual({ paused: false });
    act(() => backend()[1].resolve(null));
    await waitFor(() => expect(pickStore.getState().ids).toEqual([]));
    expect(pickStore.getState().note?.text).toEqual({ key: 'select.doneMakeResumed', params: { count: 2 } });
    await waitFor(() => expect(refresh).toHaveBeenCalledWith({ queryKey: ['works'] }));
  });

  it('notes a failed action with the number of picks as an error and keeps the picks', async () => {
    installAnsweringShell((command) => {
      if (command === 'set_works_favorite') throw new Error('DB_BUSY');
      return null;
    });
    pickStore.setState({ ids: [7, 8, 9] });
    page.render(
      <>
        <SelectionBar />
        <SelectionNote />
      </>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Favorite' }));
    act(() => menuItem('favorite-add').onSelect!());
    expect((await screen.findByRole('alert')).textContent).toContain("Couldn't process 3");
    expect(pickStore.getState().ids).toEqual([7, 8, 9]);
    // The error stays until the user dismisses it.
    fireEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: 'Dismiss' }));
    expect(pickStore.getState().note).toBeNull();
  });

  it('hides the picks: only the failed work stays picked, the note names it with Undo and stays; a removed root returns to all works', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const shell = installAnsweringShell((command) => {
        if (command === 'hide_works')
          return { done: 2, files: 10, failed: [{ work_id: 12, title: 'Stuck work', code: 'WORK_UNSAFE' }] };
        if (command === 'list_roots') return [];
        return null;
      });
      pickStore.setState({ ids: [11, 12, 13] });
      viewStore.setState({ rootId: 5, hideAsk: [11, 12, 13] });
      page.render(
        <>
          <HideDialog />
          <SelectionNote />
        </>,
      );
      const dialog = screen.getByRole('alertdialog', { name: 'Remove from library?' });
      expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' }));
      expect(within(dialog).getByText('Removes 3 works')).toBeTruthy();
      fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
      expect(within(dialog).getByRole('button', { name: 'Removing…' })).toHaveProperty('disabled', true);
      // The dialog does not close while removing.
      fireEvent.keyDown(dialog, { key: 'Escape' });
      expect(viewStore.getState().hideAsk).not.toBeNull();

      await waitFor(() => expect(viewStore.getState().hideAsk).toBeNull());
      expect(shell.sent('hide_works')).toEqual([{ workIds: [11, 12, 13] }]);
      expect(pickStore.getState().ids).toEqual([12]);
      expect(viewStore.getState().rootId).toBeNull();
      const note = screen.getByRole('status');
      expect(note.textContent).toContain('Removed 2 works from library');
      expect(note.textContent).toContain('Stuck work');
      await act(() => vi.advanceTimersByTimeAsync(60_000));
      fireEvent.click(within(screen.getByRole('status')).getByRole('button', { name: 'Undo' }));
      expect(viewStore.getState()).toMatchObject({ settingsOpen: true, settingsSection: 'library' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps other picks when the hidden works were not the picks', async () => {
    installAnsweringShell((command) => (command === 'hide_works' ? { done: 0, files: 0, failed: [{ work_id: 2, title: 'B' }] } : null));
    pickStore.setState({ ids: [1, 2, 3] });
    viewStore.setState({ hideAsk: [2] });
    page.render(<HideDialog />);
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(viewStore.getState().hideAsk).toBeNull());
    expect(pickStore.getState().ids).toEqual([1, 2, 3]);
  });

  it.each([
    ['sea、 sky,,  night ', ['sea', 'sky', 'night']],
    ['one，two', ['one', 'two']],
    [' , 、', []],
  ])('splits %j into %j', (text, names) => {
    expect(splitTagNames(text)).toEqual(names);
  });

  it('adds the typed tags to the works, suggesting smart tags, and notes it', async () => {
    const shell = installAnsweringShell((command) =>
      command === 'list_smart_tags' ? [{ id: 1, name: 'rain', works: 3, media: 9 }] : null,
    );
    viewStore.setState({ tagAsk: [3, 4] });
    const { container } = page.render(<TagDialog />);
    const field = screen.getByRole('combobox', { name: 'Tags to add (comma-separated)' });
    expect(document.activeElement).toBe(field);
    await waitFor(() => expect(container.querySelector('datalist option')?.getAttribute('value')).toBe('rain'));
    expect(screen.getByRole('button', { name: 'Add' })).toHaveProperty('disabled', true);
    fireEvent.change(field, { target: { value: 'sea、sky,,night' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(viewStore.getState().tagAsk).toBeNull());
    expect(shell.sent('add_work_tags')).toEqual([{ workIds: [3, 4], names: ['sea', 'sky', 'night'] }]);
    expect(pickStore.getState().note?.text).toBe('Tagged 2 works: sea, sky, night');
  });

  it.each([
    ['an unknown failure', new Error('boom'), 'Operation failed'],
    ['a command this version lacks', new Error('NOT_AVAILABLE'), 'Not available in this version'],
  ])('shows %s of the tagging in the dialog', async (_name, failure, shown) => {
    installAnsweringShell((command) => {
      if (command === 'add_work_tags') throw failure;
      return [];
    });
    viewStore.setState({ tagAsk: [3] });
    page.render(<TagDialog />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
    expect(viewStore.getState().tagAsk).toEqual([3]);
  });

  it.each<[string, PickNote, number | null]>([
    ['a plain note', { text: 'x', failed: [] }, 4_000],
    ['a note with an action', { text: 'x', failed: [], action: { label: 'Go', run: () => {} } }, 12_000],
    ['a note with failures', { text: 'x', failed: [{ work_id: 1, title: 'A' }] }, null],
    ['an error', { text: 'x', failed: [], error: true }, null],
  ])('%s lasts %s ms', (_name, note, expected) => {
    expect(noteLifetime(note)).toBe(expected);
  });

  it('clears a plain note after 4 s and lists at most five failures', async () => {
    vi.useFakeTimers();
    try {
      page.render(<SelectionNote />);
      act(() => pickStore.getState().setNote({ text: { key: 'select.doneFavorite' }, failed: [] }));
      expect(screen.getByRole('status').textContent).toBe('Added to favorites');
      await act(() => vi.advanceTimersByTimeAsync(4_000));
      expect(screen.queryByRole('status')).toBeNull();

      const failed = Array.from({ length: 7 }, (_, i) => ({ work_id: i, title: `W${i}` }));
      act(() => pickStore.getState().setNote({ text: 'Done', failed }));
      const text = screen.getByRole('status').textContent!;
      expect(text).toContain("Couldn't process 7: W0, W1, W2, W3, W4");
      expect(text).not.toContain('W5');
      fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
      expect(pickStore.getState().note).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  afterEach(() => contextMenuState.getState().close());
});
