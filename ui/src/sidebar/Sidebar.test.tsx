import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { contextMenuState } from '../menu';
import { parseDialogState } from '../parse';
import { rootOpsState, type LibraryRoot } from '../roots';
import { useViewStore, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { CONFIRM_GUARD_MS } from './RootRow';
import { Sidebar } from './Sidebar';

const root = (id: number, name: string, fields: Partial<LibraryRoot> = {}): LibraryRoot => ({
  id,
  name,
  available: true,
  group_id: null,
  depth: 0,
  ...fields,
});

const ROOTS = [
  root(1, 'Voices'),
  root(2, 'Night', { group_id: 1, depth: 1 }),
  root(3, 'Stray', { group_id: 42, depth: 1 }),
  root(4, 'Drive', { available: false }),
];

function shell() {
  return installAnsweringShell((command) => {
    if (command === 'shelf_list') return [];
    if (command === 'remove_root' || command === 'rescan_root' || command === 'prepare_subtitles') return null;
    throw `stub: no answer for ${command}`;
  });
}

const rowNames = () =>
  [...document.querySelectorAll('.root-row')].map(
    (row) => `${row.classList.contains('is-child') ? '  ' : ''}${row.querySelector('.root-name')?.textContent}`,
  );

const menuItem = (id: string) => contextMenuState.getState().items.find((item) => item.id === id)!;

describe('sidebar', () => {
  const page = viewTestPage();
  beforeEach(() => {
    viewStore.getState().selectCollection();
    viewStore.getState().closeSettings();
    rootOpsState.setState({ running: false, offline: [], error: null });
    contextMenuState.getState().close();
    parseDialogState.getState().close();
  });
  afterEach(() => vi.useRealTimers());

  it('draws top-level roots with their children, a stray child at the top level, and marks the offline one', () => {
    shell();
    page.render(<Sidebar roots={ROOTS} />);
    expect(rowNames()).toEqual(['Voices', '  Night', 'Stray', 'Drive']);
    expect(document.querySelector('[data-root-id="4"]')?.textContent).toContain('Not connected');
    screen.getByRole('button', { name: 'Duplicates' });
  });

  it('hides the file section and disables rescanning without roots', () => {
    shell();
    page.render(<Sidebar roots={[]} />);
    expect(screen.queryByRole('region', { name: 'Files' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Audio' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Rescan' })).toHaveProperty('disabled', true);
  });

  it('disables rescanning while a rescan runs', () => {
    shell();
    page.render(<Sidebar roots={ROOTS} />);
    const rescan = screen.getByRole('button', { name: 'Rescan' });
    expect(rescan).toHaveProperty('disabled', false);
    act(() => rootOpsState.setState({ running: true }));
    expect(rescan).toHaveProperty('disabled', true);
    expect(rescan.querySelector('.is-spinning')).not.toBeNull();
  });

  it('marks the current views and opens or closes the studio from its link', () => {
    shell();
    page.render(<Sidebar roots={ROOTS} />);
    const all = screen.getByRole('button', { name: 'All works' });
    expect(all.getAttribute('aria-current')).toBe('page');
    fireEvent.click(screen.getByRole('button', { name: 'Videos' }));
    expect(all.getAttribute('aria-current')).toBeNull();
    expect(screen.getByRole('button', { name: 'Videos' }).getAttribute('aria-current')).toBe('page');

    const studio = screen.getByRole('button', { name: 'Subtitle Studio' });
    fireEvent.click(studio);
    expect(useViewStore.getState().toolPage).toBe('studio');
    expect(studio.getAttribute('aria-current')).toBe('page');
    fireEvent.click(studio);
    expect(useViewStore.getState().toolPage).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(useViewStore.getState()).toMatchObject({ settingsOpen: true, settingsSection: 'general' });
    fireEvent.click(screen.getByRole('button', { name: 'Add folder' }));
    expect(screen.getByRole('button', { name: 'Add folder' }).getAttribute('aria-pressed')).toBe('true');
  });

  // A page opened over a filtered list keeps the filter for the way back,
  // but only the page on screen is marked.
  it.each([
    ['Subtitled', { subtitleReady: true }],
    ['Duplicates', { duplicates: true }],
    ['a folder', { rootId: 1 }],
  ] as const)('marks only the studio while it covers the %s list', (_, fields) => {
    shell();
    page.render(<Sidebar roots={ROOTS} />);
    act(() => viewStore.getState().selectCollection(fields));
    const marked = () => [...document.querySelectorAll('nav [aria-current="page"]')].map((el) => el.textContent);
    expect(marked()).toHaveLength(1);
    act(() => viewStore.getState().openStudio());
    expect(marked()).toEqual(['Subtitle Studio']);
    act(() => viewStore.getState().openToolPage(null));
    expect(marked()).toHaveLength(1);
    expect(marked()).not.toContain('Subtitle Studio');
  });
  it('offers the root menu and opens the parsing dialog on the root', async () => {
    const calls = shell();
    page.render(<Sidebar roots={ROOTS} />);
    fireEvent.click(screen.getByRole('button', { name: 'Night menu' }));
    expect(contextMenuState.getState().items.map((item) => item.id)).toEqual([
      'rescan-one',
      'subtitles-folder',
      'parse',
      'remove',
    ]);
    menuItem('parse').onSelect!();
    expect(parseDialogState.getState().root).toEqual({ id: 2, name: 'Night', depth: 1 });
    await act(async () => menuItem('subtitles-folder').onSelect!());
    expect(calls.sent('prepare_subtitles')).toEqual([{ scope: { root_id: 2 } }]);
  });

  it('ignores "Remove" right after the confirmation opens, then removes and returns to all works', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const calls = shell();
    page.render(<Sidebar roots={ROOTS} />);
    viewStore.getState().selectCollection({ rootId: 2 });
    fireEvent.contextMenu(screen.getByRole('button', { name: 'Voices' }));
    act(() => menuItem('remove').onSelect!());
    const confirm = screen.getByRole('alertdialog', { name: 'Remove Voices from library' });
    within(confirm).getByText('Remove ‘Voices’ and its subfolders from the library? Files stay in place');
    const yes = within(confirm).getByRole('button', { name: 'Remove' });

    vi.advanceTimersByTime(CONFIRM_GUARD_MS - 1);
    await act(async () => fireEvent.click(yes));
    expect(calls.sent('remove_root')).toEqual([]);

    vi.advanceTimersByTime(1);
    await act(async () => fireEvent.click(yes));
    expect(calls.sent('remove_root')).toEqual([{ rootId: 1 }]);
    expect(useViewStore.getState().rootId).toBeNull();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('asks the child question for a child root and keeps the confirmation on a failure', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    installAnsweringShell((command) => {
      if (command === 'shelf_list') return [];
      throw 'ROOT_BUSY';
    });
    page.render(<Sidebar roots={ROOTS} />);
    viewStore.getState().selectCollection({ rootId: 4 });
    fireEvent.click(screen.getByRole('button', { name: 'Night menu' }));
    act(() => menuItem('remove').onSelect!());
    const confirm = screen.getByRole('alertdialog', { name: 'Remove Night from library' });
    within(confirm).getByText('Remove only ‘Night’ from the library? Files stay in place');
    vi.advanceTimersByTime(CONFIRM_GUARD_MS);
    await act(async () => fireEvent.click(within(confirm).getByRole('button', { name: 'Remove' })));
    screen.getByRole('alertdialog');
    expect(screen.getByRole('alert').textContent).not.toBe('');
    expect(useViewStore.getState().rootId).toBe(4);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
