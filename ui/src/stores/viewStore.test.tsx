import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COLLECTION_RESET, initialViewFields, isLibraryHome, useViewStore, viewStore } from './viewStore';

const state = () => viewStore.getState();

describe('viewStore', () => {
  beforeEach(() => {
    localStorage.clear();
    viewStore.setState(initialViewFields());
  });
  afterEach(() => vi.resetModules());

  it('resets the whole collection filter when a new collection is chosen', () => {
    state().selectCollection({ rootId: 4, favorite: true, kind: 'audio' });
    state().selectCollection({ tagId: 9, tagName: 'ASMR' });
    expect(state()).toMatchObject({ ...COLLECTION_RESET, tagId: 9, tagName: 'ASMR' });

    state().openShelf(3);
    state().openSearch();
    expect(state()).toMatchObject({ ...COLLECTION_RESET, searchOpen: true });
    state().closeSearch();
    expect(state().searchOpen).toBe(false);

    state().selectCollection({ missing: 'circle' });
    state().startAdding();
    expect(state()).toMatchObject({ ...COLLECTION_RESET, adding: true });

    state().selectCollection({ personId: 2, personName: 'A', personRole: 'voice_actor' });
    state().openClassIndex('circle');
    state().openClassIndex('circle');
    expect(state()).toMatchObject({ ...COLLECTION_RESET, classIndex: 'circle', classOpenSeq: 2 });
  });

  it('tells the library home from every filtered view', () => {
    expect(isLibraryHome(state())).toBe(true);
    const filters = [
      { adding: true }, { searchOpen: true }, { toolPage: 'fill' as const }, { classIndex: 'genre' as const },
      { rootId: 1 }, { kind: 'image' as const }, { favorite: true }, { duplicates: true }, { subtitleReady: true },
      { tagId: 1 }, { personId: 1 }, { circleId: 1 }, { missing: 'genre' as const }, { shelfId: 0 },
    ];
    for (const filter of filters) expect(isLibraryHome({ ...COLLECTION_RESET, ...filter }), JSON.stringify(filter)).toBe(false);
    state().setQuery('night');
    state().setViewMode('files');
    expect(isLibraryHome(state())).toBe(true);
  });

  it('opens tool pages and the studio', () => {
    state().openClassIndex('genre');
    state().openToolPage('fill');
    expect(state()).toMatchObject({ toolPage: 'fill', classIndex: null, adding: false, searchOpen: false });

    state().openStudio({ projectId: 5 });
    expect(state()).toMatchObject({ toolPage: 'studio', studio: { projectId: 5, prefillWorkId: null, prefillTitle: null } });
    state().openStudio({ prefillWorkId: 12, prefillTitle: 'Night' });
    expect(state().studio).toEqual({ projectId: null, prefillWorkId: 12, prefillTitle: 'Night' });
    state().openStudio({ projectId: 6, prefillTitle: 'Other' });
    expect(state().studio).toEqual({ projectId: 6, prefillWorkId: 12, prefillTitle: 'Other' });
    state().openStudio();
    expect(state().studio).toEqual({ projectId: 6, prefillWorkId: 12, prefillTitle: 'Other' });

    state().setStudioProject(null);
    expect(state().studio).toEqual({ projectId: null, prefillWorkId: 12, prefillTitle: 'Other' });
    state().setStudioProject(8);
    expect(state().studio).toEqual({ projectId: 8, prefillWorkId: null, prefillTitle: null });
    state().openToolPage(null);
    expect(state().toolPage).toBeNull();
  });

  it('consumes only the very seek request it is given', () => {
    const older = { mediaId: 3, ms: 1000 };
    const current = { mediaId: 3, ms: 1000 };
    state().setPendingSeek(older);
    state().setPendingSeek(current);
    expect(state().consumePendingSeek(older)).toBe(false);
    expect(state().pendingSeek).toBe(current);
    expect(state().consumePendingSeek(current)).toBe(true);
    expect(state().pendingSeek).toBeNull();
    expect(state().consumePendingSeek(current)).toBe(false);
  });

  it('opens and closes the viewer on media, works and positions', () => {
    state().openWork(7, 70, 'Work');
    state().markPlayed(1);
    state().openViewer(11, 4);
    expect(state()).toMatchObject({
      viewerOpen: true, selectedMediaId: 11, selectedIndex: 4,
      selectedWorkId: null, selectedWorkTitle: null, selectedWorkCoverId: null, pendingSeek: null,
    });

    state().openAt({ mediaId: 21, workId: 7, workTitle: 'Work', coverId: 70, ms: 5000 });
    expect(state()).toMatchObject({
      selectedMediaId: 21, selectedWorkId: 7, selectedWorkTitle: 'Work', selectedWorkCoverId: 70,
      playbackHistory: [], shuffleSeen: [], pendingSeek: { mediaId: 21, ms: 5000 },
    });
    state().markPlayed(21);
    state().selectWorkTrack(22);
    expect(state()).toMatchObject({ selectedMediaId: 22, selectedWorkId: 7, pendingSeek: null, playbackHistory: [21] });

    state().openAt({ mediaId: 30, workId: null, workTitle: null, coverId: null, ms: 0 });
    expect(state()).toMatchObject({ selectedMediaId: 30, selectedWorkId: null, playbackHistory: [21] });

    state().openWork(8, null, 'Other');
    expect(state()).toMatchObject({ selectedMediaId: null, selectedWorkId: 8, playbackHistory: [], pendingSeek: null });
    state().openWorkInfo(8, 'RJ01234567');
    state().markPlayed(40);
    state().closeViewer();
    expect(state()).toMatchObject({
      viewerOpen: false, selectedMediaId: null, selectedIndex: null, selectedWorkId: null,
      playbackHistory: [], shuffleSeen: [], infoWorkId: null, infoRj: null, pendingSeek: null,
    });
  });

  it('cycles repeat, seeds shuffle memory and records plays without repeats', () => {
    const modes = [1, 2, 3].map(() => (state().cycleRepeat(), state().repeatMode));
    expect(modes).toEqual(['all', 'one', 'off']);

    state().toggleShuffle();
    expect(state()).toMatchObject({ shuffle: true, shuffleSeen: [] });
    state().toggleShuffle();
    state().openViewer(5);
    state().toggleShuffle();
    expect(state()).toMatchObject({ shuffle: true, shuffleSeen: [5] });

    for (const id of [5, 6, 6, 5]) state().markPlayed(id);
    expect(state().playbackHistory).toEqual([5, 6, 5]);
    expect(state().shuffleSeen).toEqual([5, 6]);

    const before = state();
    state().markPlayed(5);
    expect(state()).toBe(before);

    state().resetShuffleSeen();
    expect(state().shuffleSeen).toEqual([]);
    state().markPlayed(6);
    state().toggleShuffle();
    expect(state()).toMatchObject({ shuffle: false, shuffleSeen: [] });
  });

  it('keeps copies of asked ids, and null for none', () => {
    const ids = [1, 2];
    state().askHide(ids);
    ids.push(3);
    expect(state().hideAsk).toEqual([1, 2]);
    state().askTag([]);
    expect(state().tagAsk).toBeNull();
    state().askTag([4]);
    state().closeTag();
    state().closeHide();
    expect([state().hideAsk, state().tagAsk]).toEqual([null, null]);
    state().openSettings();
    expect(state()).toMatchObject({ settingsOpen: true, settingsSection: 'general' });
    state().openSettings('library');
    state().closeSettings();
    expect(state()).toMatchObject({ settingsOpen: false, settingsSection: 'library' });
  });

  it('remembers the chosen view only when asked to', () => {
    state().setViewMode('files', false);
    expect(state()).toMatchObject({ viewMode: 'files', chosenView: 'work' });
    state().setViewMode('files');
    expect(state()).toMatchObject({ viewMode: 'files', chosenView: 'files' });
  });

  it('keeps the works sort and type in storage', async () => {
    state().setWorkSort('release_asc');
    state().setWorkType('ボイス・ASMR');
    expect(localStorage.getItem('qy.workSort')).toBe('release_asc');
    expect(localStorage.getItem('qy.workType')).toBe('ボイス・ASMR');
    const reloaded = (await import('./viewStore')).viewStore;
    expect(reloaded).not.toBe(viewStore);
    expect(reloaded.getState()).toMatchObject({ workSort: 'release_asc', workType: 'ボイス・ASMR' });

    state().setWorkType(null);
    expect(localStorage.getItem('qy.workType')).toBeNull();
    localStorage.setItem('qy.workSort', 'sideways');
    vi.resetModules();
    expect((await import('./viewStore')).viewStore.getState().workSort).toBe('added');
  });

  it('notifies listeners with the new and the previous state, and re-renders selecting views', () => {
    const seen: [string, string][] = [];
    const stop = viewStore.subscribe((next, previous) => seen.push([next.query, previous.query]));
    state().setQuery('a');
    state().setQuery('ab');
    stop();
    state().setQuery('abc');
    expect(seen).toEqual([['a', ''], ['ab', 'a']]);

    let renders = 0;
    function Repeat() {
      renders++;
      return <span data-testid="repeat">{useViewStore((s) => s.repeatMode)}</span>;
    }
    render(<Repeat />);
    act(() => state().setQuery('other'));
    expect(renders).toBe(1);
    act(() => state().cycleRepeat());
    expect(screen.getByTestId('repeat').textContent).toBe('all');
  });
});
