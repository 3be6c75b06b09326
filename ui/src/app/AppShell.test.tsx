import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { snapshotOf } from '../header/testing';
import type { LibraryProgress } from '../ipc/events';
import { installAnsweringShell } from '../ipc/testing';
import { queryKeys } from '../queryKeys';
import { askStoreFetch } from '../storeFetch/operations';
import { pickStore, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { AppShell } from './AppShell';
import { askStartLists, firstWorksListFilter } from './startLists';

const progress = (sequence: number, fields: Partial<LibraryProgress> = {}) => snapshotOf({ sequence, ...fields });

const root = (id: number, group_id: number | null = null) => ({ id, name: `Root ${id}`, available: true, group_id, depth: 0 });

// A backend for the whole shell: roots and snapshot from the test, empty
// lists for everything else.
function backend(state: { roots: unknown[]; snapshot: LibraryProgress; works?: unknown[] }) {
  const works = state.works ?? [];
  return installAnsweringShell((command) => {
    switch (command) {
      case 'list_roots':
        return state.roots;
      case 'scan_snapshot':
        return state.snapshot;
      case 'list_works':
        return { items: works, total: works.length, next_offset: null };
      case 'list_media':
        return { items: [], total: 0, start_index: 0, snapshot: null, next_cursor: null, prev_cursor: null };
      case 'search_lines':
        return [];
      default:
        return null;
    }
  });
}

describe('application shell', () => {
  const page = viewTestPage();
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    viewStore.setState({ query: '', searchScope: 'title', viewMode: 'work', chosenView: 'work' });
    viewStore.getState().selectCollection();
    pickStore.getState().setMode(false);
  });
  afterEach(() => vi.useRealTimers());

  const settle = async (ms = 0) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };

  it('applies library progress only when its sequence grows', async () => {
    const shell = backend({ roots: [root(1)], snapshot: progress(1) });
    page.render(<AppShell />);
    await settle();
    await act(async () => shell.emit('library-progress', progress(9, { discovered: 90 })));
    await act(async () => shell.emit('library-progress', progress(8, { discovered: 80 })));
    expect(page.client.getQueryData<LibraryProgress>(queryKeys.scan())?.discovered).toBe(90);
  });

  it('sends the drop target at start and when the root or adding changes', async () => {
    const shell = backend({ roots: [root(1), root(2)], snapshot: progress(1) });
    page.render(<AppShell />);
    await settle();
    expect(shell.sent('set_drop_target')).toEqual([{ rootId: null }]);
    await act(async () => viewStore.getState().selectCollection({ rootId: 2 }));
    await act(async () => viewStore.getState().startAdding());
    expect(shell.sent('set_drop_target')).toEqual([{ rootId: null }, { rootId: 2 }, { rootId: null }]);
  });

  it('never shows the new-items button for the first generation, and shows it for a later one when scrolled down', async () => {
    const state = { roots: [root(1)], snapshot: progress(1, { generation: 4 }) };
    const shell = backend(state);
    page.render(<AppShell />);
    await settle();
    const gallery = document.querySelector<HTMLElement>('[data-gallery]');
    expect(gallery).not.toBeNull();
    gallery!.scrollTop = 500;
    expect(gallery!.scrollTop).toBe(500);
    await act(async () => shell.emit('library-progress', progress(2, { generation: 4 })));
    await settle();
    expect(screen.queryByText('Show new items')).toBeNull();
    await act(async () => shell.emit('library-progress', progress(3, { generation: 5 })));
    await settle();
    screen.getByText('Show new items');
  });

  it('leaves a subtitle-only drop alone and refreshes after a folder drop', async () => {
    const shell = backend({ roots: [root(1)], snapshot: progress(1) });
    page.render(<AppShell />);
    await settle();
    const rootsCalls = () => shell.sent('list_roots').length;
    const before = rootsCalls();
    await act(async () => shell.emit('drag-drop', { type: 'enter' }));
    expect(document.querySelector('.shell.is-dragging')).not.toBeNull();
    screen.getByText('Add as new folder');
    await act(async () => shell.emit('drag-drop', { type: 'drop', paths: ['/m/a.srt', '/m/b.VTT'] }));
    await settle(10);
    expect(document.querySelector('.shell.is-dragging')).toBeNull();
    expect(rootsCalls()).toBe(before);
    await act(async () => shell.emit('drag-drop', { type: 'drop', paths: ['/m/folder', '/m/a.srt'] }));
    await settle(10);
    expect(rootsCalls()).toBeGreaterThan(before);
    // The drop's click is swallowed once.
    const clicked = vi.fn();
    document.body.addEventListener('click', clicked);
    fireEvent.click(document.body, { detail: 1 });
    fireEvent.click(document.body, { detail: 1 });
    expect(clicked).toHaveBeenCalledTimes(1);
    document.body.removeEventListener('click', clicked);
    // A drop without paths is reported.
    await act(async () => shell.emit('drag-drop', { type: 'drop', paths: [] }));
    screen.getByText("Couldn't read the folder · drop again");
  });

  it('selects the new root a drop adds into an empty library', async () => {
    const state = { roots: [] as unknown[], snapshot: progress(1) };
    const shell = backend(state);
    page.render(<AppShell />);
    await settle();
    await act(async () => viewStore.getState().startAdding());
    await act(async () => shell.emit('drag-drop', { type: 'drop', paths: ['/m/new'] }));
    state.roots = [root(3, 9)];
    await settle(600);
    expect(viewStore.getState().rootId).toBeNull();
    state.roots = [root(3, 9), root(4)];
    await settle(600);
    expect(viewStore.getState().rootId).toBe(4);
    expect(viewStore.getState().adding).toBe(false);
  });

  it('switches to files for a duplicates or kind filter and back to the chosen view', async () => {
    backend({ roots: [root(1)], snapshot: progress(1) });
    page.render(<AppShell />);
    await settle();
    await act(async () => viewStore.getState().selectCollection({ kind: 'audio' }));
    expect(viewStore.getState().viewMode).toBe('files');
    await act(async () => viewStore.getState().selectCollection({ duplicates: true }));
    expect(viewStore.getState().viewMode).toBe('files');
    await act(async () => viewStore.getState().selectCollection());
    expect(viewStore.getState().viewMode).toBe('work');
  });

  it('lets the scan error of a ZIP be dismissed until the snapshot carries another error', async () => {
    const state = { roots: [root(1)], snapshot: progress(1, { error: 'ZIP_UNREADABLE' }) };
    const shell = backend(state);
    page.render(<AppShell />);
    await settle();
    const alert = () => document.querySelector('.shell-error');
    expect(alert()?.querySelector('span')?.textContent).toBe("ZIP can't be read");
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Dismiss' })));
    expect(alert()).toBeNull();
    await act(async () => shell.emit('library-progress', progress(2, { error: 'ZIP_UNREADABLE' })));
    await settle();
    expect(alert()).toBeNull();
    await act(async () => shell.emit('library-progress', progress(3, { error: 'ZIP_UNSUPPORTED' })));
    await settle();
    expect(alert()?.querySelector('span')?.textContent).toBe('ZIP format not supported');
  });

  it('counts the duplicate files in the header', async () => {
    const twin = (id: number) => ({
      id,
      kind: 'image',
      title: `Twin ${id}`,
      duration_ms: null,
      resume_ms: null,
      play_count: 0,
      favorite: false,
      duplicate: 'exact',
      duplicate_group: 1,
      created_ms: id,
      has_sprite: false,
      work_id: null,
      tags: [],
    });
    installAnsweringShell((command) => {
      switch (command) {
        case 'list_roots':
          return [root(1)];
        case 'scan_snapshot':
          return progress(1);
        case 'list_works':
          return { items: [], total: 0, next_offset: null };
        case 'list_media':
          return { items: [1, 2, 3, 4, 5, 6, 7, 8].map(twin), total: 8, start_index: 0, snapshot: null, next_cursor: null, prev_cursor: null };
        case 'prepare_similar':
        case 'similar_progress':
          return { total: 0, done: 0 };
        default:
          return null;
      }
    });
    page.render(<AppShell />);
    await settle();
    await act(async () => viewStore.getState().selectCollection({ duplicates: true }));
    await settle();
    expect(document.querySelector('.header-count')?.textContent).toBe('8 files');
  });

  it('counts every work under All works, shelved or not, as Get info does', async () => {
    const work = (id: number) => ({ id, title: `Work ${id}`, cover_id: null, rj_code: `RJ0100000${id}`, track_count: 1 });
    const library = [1, 2, 3].map(work);
    const shelvedIds = new Set([3]);
    installAnsweringShell((command, args) => {
      switch (command) {
        case 'list_roots':
          return [root(1)];
        case 'scan_snapshot':
          return progress(1);
        case 'list_works': {
          // The backend's reading of the shelf field: 0 lists the works on no shelf.
          const { filter, offset, limit } = args as { filter: { shelf_id?: number }; offset: number; limit: number };
          const items = filter.shelf_id === 0 ? library.filter((w) => !shelvedIds.has(w.id)) : library;
          return { items: items.slice(offset, offset + limit), total: items.length, next_offset: null };
        }
        case 'dlsite_settings':
          return { consented: true };
        default:
          return null;
      }
    });
    page.render(<AppShell />);
    await settle();
    await settle();
    // The grid lists the two unshelved works beside the shelves; the page's count is of all three.
    expect(document.querySelector('[data-grid="works"] [role="list"]')?.getAttribute('aria-label')).toBe('2 works');
    expect(document.querySelector('.header-count')?.textContent).toBe('3 works');
    await act(async () => askStoreFetch(page.client));
    await settle();
    expect(document.querySelector('.store-lead')?.textContent).toBe('RJ work IDs recognized in 3 audio works.');
  });

  it('asks for the first page of the works grid beside the folders at start, and the grid reads it once', async () => {
    let answerRoots: (roots: unknown[]) => void = () => {};
    const heldRoots = new Promise<unknown[]>((resolve) => (answerRoots = resolve));
    const work = { id: 7, title: 'Rain', cover_id: null, rj_code: 'RJ01000007', track_count: 1, subtitle_ready: 0, ai_status: 'NONE' };
    const shell = installAnsweringShell((command) => {
      switch (command) {
        case 'list_roots':
          return heldRoots;
        case 'scan_snapshot':
          return progress(1);
        case 'list_works':
          return { items: [work], total: 1, next_offset: null };
        default:
          return null;
      }
    });
    page.render(<AppShell />);
    await settle();
    // The folders are not answered yet: the grid is not there, its page is asked for.
    expect(document.querySelector('[data-grid="works"]')).toBeNull();
    expect(shell.sent('list_works')).toEqual([{ filter: expect.objectContaining({ query: '', shelf_id: 0 }), offset: 0, limit: 128 }]);
    await act(async () => answerRoots([root(1)]));
    await settle();
    expect(document.querySelector('[data-grid="works"] [role="list"]')?.getAttribute('aria-label')).toMatch(/^1 /);
    // Pages of the grid; the header's count of the whole library reads one work apart.
    const pages = shell.sent('list_works').filter((call) => call.limit === 128);
    expect(pages).toHaveLength(1);
  });

  it('reads the folders and the page the start asks for before the first render, in the default and narrowed views', async () => {
    const work = { id: 7, title: 'Rain', cover_id: null, rj_code: 'RJ01000007', track_count: 1, subtitle_ready: 0, ai_status: 'NONE' };
    for (const narrow of [null, { favorite: true }, { rootId: 1 }] as const) {
      if (narrow) await act(async () => viewStore.setState(narrow));
      const shell = backend({ roots: [root(1)], snapshot: progress(1), works: [work] });
      // As the entry does: the folders and the list of the grid the view
      // opens on, asked for first.
      askStartLists(page.client, viewStore.getState());
      expect([shell.sent('list_roots').length, shell.sent('list_works').length], JSON.stringify(narrow)).toEqual([1, 1]);
      page.render(<AppShell />);
      await settle();
      expect(document.querySelector('[data-grid="works"] [role="list"]')?.getAttribute('aria-label')).toMatch(/^1 /);
      // The shell and the grid found what was asked: one call of each.
      const pages = shell.sent('list_works').filter((call) => call.limit === 128);
      expect(pages, JSON.stringify(narrow)).toHaveLength(1);
      expect(shell.sent('list_roots'), JSON.stringify(narrow)).toHaveLength(1);
      cleanup();
      page.client.clear();
    }
    // Views that open elsewhere, or wait for line hits, ask for nothing first.
    for (const other of [{ adding: true }, { searchScope: 'lines' as const, query: 'rain' }]) {
      expect(firstWorksListFilter({ ...viewStore.getState(), ...other }), JSON.stringify(other)).toBeNull();
    }
  });

  it('in lines scope with a blank search sends no line search and the whole library', async () => {
    const shell = backend({ roots: [root(1)], snapshot: progress(1) });
    await act(async () => {
      viewStore.getState().setSearchScope('lines');
      viewStore.getState().setQuery('   ');
    });
    page.render(<AppShell />);
    await settle(300);
    expect(shell.sent('search_lines')).toEqual([]);
    const works = shell.sent('list_works');
    expect(works.length).toBeGreaterThan(0);
    expect(works.at(-1)?.filter).toMatchObject({ query: '', semantic_ids: null });
    // A typed text searches lines after the pause and narrows by the hits.
    await act(async () => viewStore.getState().setQuery('雨'));
    await settle(200);
    expect(shell.sent('search_lines')).toEqual([{ query: '雨', limit: 100 }]);
  });
});
