// What the library shows and what is open: the collection filter, the page,
// the dialogs, the viewer's item and the playback order. Views select
// slices with `useViewStore(selector)`; other code calls
// `viewStore.getState()` and the actions.
import { create } from 'zustand';
import { storedWorkSort, storedWorkType, type WorkSort } from '../storage/keys';

export type MediaKind = 'audio' | 'video' | 'image';
export type PersonRole = 'voice_actor' | 'illustrator' | 'writer' | 'composer';
export type MissingCredit = 'voice_actor' | 'circle' | 'genre';
export type ToolPage = 'fill' | 'studio';
export type ClassIndex = 'voice_actor' | 'circle' | 'illustrator' | 'genre';
export type SearchScope = 'title' | 'lines';
export type ViewMode = 'work' | 'files';
export type RepeatMode = 'off' | 'all' | 'one';
export type SettingsSection = 'general' | 'subtitles' | 'dlsite' | 'library' | 'data';

// The collection the library shows; choosing a new one resets all of it.
export interface CollectionFilter {
  adding: boolean;
  rootId: number | null;
  kind: MediaKind | null;
  favorite: boolean;
  duplicates: boolean;
  subtitleReady: boolean;
  tagId: number | null;
  tagName: string | null;
  personId: number | null;
  personName: string | null;
  personRole: PersonRole | null;
  circleId: number | null;
  circleName: string | null;
  missing: MissingCredit | null;
  toolPage: ToolPage | null;
  shelfId: number | null;
  classIndex: ClassIndex | null;
  searchOpen: boolean;
}

export const COLLECTION_RESET: Readonly<CollectionFilter> = Object.freeze({
  adding: false,
  rootId: null,
  kind: null,
  favorite: false,
  duplicates: false,
  subtitleReady: false,
  tagId: null,
  tagName: null,
  personId: null,
  personName: null,
  personRole: null,
  circleId: null,
  circleName: null,
  missing: null,
  toolPage: null,
  shelfId: null,
  classIndex: null,
  searchOpen: false,
});

// A start position asked for but not yet applied by the player. Requests
// are told apart by identity, so two asks for the same place stay distinct.
export interface PendingSeek {
  mediaId: number;
  ms: number;
}

export interface StudioState {
  projectId: number | null;
  prefillWorkId: number | null;
  prefillTitle: string | null;
}

export interface StudioOptions {
  projectId?: number | null;
  prefillWorkId?: number | null;
  prefillTitle?: string | null;
}

export interface OpenAtRequest {
  mediaId: number;
  workId: number | null;
  workTitle: string | null;
  coverId: number | null;
  ms: number;
}

export interface ViewFields extends CollectionFilter {
  query: string;
  searchScope: SearchScope;
  classOpenSeq: number;
  viewMode: ViewMode;
  chosenView: ViewMode;
  workSort: WorkSort;
  workType: string | null;
  studio: StudioState;
  infoWorkId: number | null;
  infoRj: string | null;
  settingsOpen: boolean;
  settingsSection: SettingsSection;
  hideAsk: number[] | null;
  tagAsk: number[] | null;
  selectedMediaId: number | null;
  selectedIndex: number | null;
  selectedWorkId: number | null;
  selectedWorkTitle: string | null;
  selectedWorkCoverId: number | null;
  viewerOpen: boolean;
  pendingSeek: PendingSeek | null;
  repeatMode: RepeatMode;
  shuffle: boolean;
  playbackHistory: number[];
  shuffleSeen: number[];
}

export interface ViewActions {
  selectCollection(fields?: Partial<CollectionFilter>): void;
  openSearch(): void;
  closeSearch(): void;
  startAdding(): void;
  openClassIndex(index: ClassIndex): void;
  openToolPage(page: ToolPage | null): void;
  openStudio(options?: StudioOptions): void;
  setStudioProject(id: number | null): void;
  openShelf(id: number | null): void;
  setViewMode(mode: ViewMode, remember?: boolean): void;
  setWorkSort(sort: WorkSort): void;
  setWorkType(type: string | null): void;
  setQuery(query: string): void;
  setSearchScope(scope: SearchScope): void;
  setSubtitleReady(on: boolean): void;
  setPendingSeek(seek: PendingSeek | null): void;
  consumePendingSeek(seek: PendingSeek): boolean;
  openViewer(mediaId: number, index?: number | null): void;
  openWork(workId: number, coverId: number | null, title: string | null): void;
  openAt(request: OpenAtRequest): void;
  selectWorkTrack(mediaId: number): void;
  closeViewer(): void;
  cycleRepeat(): void;
  toggleShuffle(): void;
  markPlayed(mediaId: number): void;
  resetShuffleSeen(): void;
  openWorkInfo(workId: number, rj?: string | null): void;
  closeWorkInfo(): void;
  openSettings(section?: SettingsSection): void;
  closeSettings(): void;
  askHide(ids: readonly number[]): void;
  closeHide(): void;
  askTag(ids: readonly number[]): void;
  closeTag(): void;
}

export type ViewState = ViewFields & ViewActions;

// The fields as a fresh page starts them (sort and type from storage).
export function initialViewFields(): ViewFields {
  return {
    ...COLLECTION_RESET,
    query: '',
    searchScope: 'title',
    classOpenSeq: 0,
    viewMode: 'work',
    chosenView: 'work',
    workSort: storedWorkSort.read(),
    workType: storedWorkType.read(),
    studio: { projectId: null, prefillWorkId: null, prefillTitle: null },
    infoWorkId: null,
    infoRj: null,
    settingsOpen: false,
    settingsSection: 'general',
    hideAsk: null,
    tagAsk: null,
    selectedMediaId: null,
    selectedIndex: null,
    selectedWorkId: null,
    selectedWorkTitle: null,
    selectedWorkCoverId: null,
    viewerOpen: false,
    pendingSeek: null,
    repeatMode: 'off',
    shuffle: false,
    playbackHistory: [],
    shuffleSeen: [],
  };
}

const NEXT_REPEAT: Readonly<Record<RepeatMode, RepeatMode>> = { off: 'all', all: 'one', one: 'off' };

const NO_WORK = { selectedWorkId: null, selectedWorkTitle: null, selectedWorkCoverId: null } as const;

const idsOrNull = (ids: readonly number[]): number[] | null => (ids.length > 0 ? [...ids] : null);

export const useViewStore = create<ViewState>()((set, get) => ({
  ...initialViewFields(),

  selectCollection: (fields = {}) => set({ ...COLLECTION_RESET, ...fields }),
  openSearch: () => set({ ...COLLECTION_RESET, searchOpen: true }),
  closeSearch: () => set({ searchOpen: false }),
  startAdding: () => set({ ...COLLECTION_RESET, adding: true }),
  openClassIndex: (index) =>
    set((state) => ({ ...COLLECTION_RESET, classIndex: index, classOpenSeq: state.classOpenSeq + 1 })),
  openToolPage: (page) => set({ toolPage: page, adding: false, classIndex: null, searchOpen: false }),

  openStudio: (options = {}) =>
    set((state) => {
      const studio = { ...state.studio };
      if (options.projectId !== undefined) studio.projectId = options.projectId;
      if (options.prefillWorkId !== undefined) studio.prefillWorkId = options.prefillWorkId;
      if (options.prefillTitle !== undefined) studio.prefillTitle = options.prefillTitle;
      const prefilled = options.prefillWorkId !== undefined || options.prefillTitle !== undefined;
      if (prefilled && options.projectId === undefined) studio.projectId = null;
      return { toolPage: 'studio', adding: false, classIndex: null, searchOpen: false, studio };
    }),
  setStudioProject: (id) =>
    set((state) => ({
      studio:
        id === null
          ? { ...state.studio, projectId: null }
          : { projectId: id, prefillWorkId: null, prefillTitle: null },
    })),

  openShelf: (id) => set({ shelfId: id }),
  setViewMode: (mode, remember = true) => set(remember ? { viewMode: mode, chosenView: mode } : { viewMode: mode }),
  setWorkSort: (sort) => {
    storedWorkSort.write(sort);
    set({ workSort: sort });
  },
  setWorkType: (type) => {
    const value = type === '' ? null : type;
    storedWorkType.write(value);
    set({ workType: value });
  },
  setQuery: (query) => set({ query }),
  setSearchScope: (scope) => set({ searchScope: scope }),
  setSubtitleReady: (on) => set({ subtitleReady: on }),
  setPendingSeek: (seek) => set({ pendingSeek: seek }),
  consumePendingSeek: (seek) => {
    if (seek === null || get().pendingSeek !== seek) return false;
    set({ pendingSeek: null });
    return true;
  },

  openViewer: (mediaId, index = null) =>
    set({ viewerOpen: true, selectedMediaId: mediaId, selectedIndex: index, ...NO_WORK, pendingSeek: null }),
  openWork: (workId, coverId, title) =>
    set({
      viewerOpen: true,
      selectedMediaId: null,
      selectedIndex: null,
      selectedWorkId: workId,
      selectedWorkCoverId: coverId,
      selectedWorkTitle: title,
      playbackHistory: [],
      shuffleSeen: [],
      pendingSeek: null,
    }),
  openAt: ({ mediaId, workId, workTitle, coverId, ms }) =>
    set({
      viewerOpen: true,
      selectedMediaId: mediaId,
      selectedIndex: null,
      ...(workId !== null
        ? {
            selectedWorkId: workId,
            selectedWorkTitle: workTitle,
            selectedWorkCoverId: coverId,
            playbackHistory: [],
            shuffleSeen: [],
          }
        : NO_WORK),
      pendingSeek: { mediaId, ms },
    }),
  selectWorkTrack: (mediaId) => set({ selectedMediaId: mediaId, pendingSeek: null }),
  closeViewer: () =>
    set({
      viewerOpen: false,
      selectedMediaId: null,
      selectedIndex: null,
      ...NO_WORK,
      playbackHistory: [],
      shuffleSeen: [],
      infoWorkId: null,
      infoRj: null,
      pendingSeek: null,
    }),

  cycleRepeat: () => set((state) => ({ repeatMode: NEXT_REPEAT[state.repeatMode] })),
  toggleShuffle: () =>
    set((state) =>
      state.shuffle
        ? { shuffle: false, shuffleSeen: [] }
        : { shuffle: true, shuffleSeen: state.selectedMediaId !== null ? [state.selectedMediaId] : [] },
    ),
  markPlayed: (mediaId) =>
    set((state) => {
      const history = state.playbackHistory;
      const seen = state.shuffleSeen;
      const next: Partial<ViewFields> = {};
      if (history[history.length - 1] !== mediaId) next.playbackHistory = [...history, mediaId];
      if (!seen.includes(mediaId)) next.shuffleSeen = [...seen, mediaId];
      return next.playbackHistory || next.shuffleSeen ? next : state;
    }),
  resetShuffleSeen: () => set({ shuffleSeen: [] }),

  openWorkInfo: (workId, rj = null) => set({ infoWorkId: workId, infoRj: rj }),
  closeWorkInfo: () => set({ infoWorkId: null, infoRj: null }),
  openSettings: (section = 'general') => set({ settingsOpen: true, settingsSection: section }),
  closeSettings: () => set({ settingsOpen: false }),
  askHide: (ids) => set({ hideAsk: idsOrNull(ids) }),
  closeHide: () => set({ hideAsk: null }),
  askTag: (ids) => set({ tagAsk: idsOrNull(ids) }),
  closeTag: () => set({ tagAsk: null }),
}));

// The store itself (getState, setState, subscribe(new, previous)).
export const viewStore = useViewStore;

// True when no part of the collection filter is active: the library's
// home, where the navigation marks "All works" current.
export function isLibraryHome(state: CollectionFilter): boolean {
  return (
    !state.adding &&
    !state.searchOpen &&
    state.toolPage === null &&
    state.classIndex === null &&
    state.rootId === null &&
    state.kind === null &&
    !state.favorite &&
    !state.duplicates &&
    !state.subtitleReady &&
    state.tagId === null &&
    state.personId === null &&
    state.circleId === null &&
    state.missing === null &&
    state.shelfId === null
  );
}

// True while the library's lists fill the main pane: no tool page or search
// page covers them. The navigation marks a filter, folder or shelf current
// only then, so one item is marked at a time.
export function showsLibraryList(state: CollectionFilter): boolean {
  return state.toolPage === null && !state.searchOpen;
}
