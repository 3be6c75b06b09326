// The works the user picked for bulk actions, kept across restarts in
// local storage, with the selection mode and the last bulk result.
import { create } from 'zustand';
import { storedWorkPicks } from '../storage/keys';
import type { MessageValue } from '../i18n';
import {
  appendPicks,
  invertPicks,
  limitPicks,
  PICK_LIMIT,
  rangeBetween,
  unsubtitledVisible,
  type PickableWork,
} from './picks';

export { PICK_LIMIT, type PickableWork };

// A work a bulk action could not process.
export interface PickFailure {
  work_id: number;
  title: string;
}

// The outcome of a bulk action: its message, the works that failed, whether
// the action itself failed, and an optional follow-up the note offers.
export interface PickNote {
  text: MessageValue;
  failed: readonly PickFailure[];
  error?: boolean;
  action?: { label: MessageValue; run: () => void };
}

export interface PickFields {
  ids: readonly number[];
  mode: boolean;
  anchor: number | null;
  visible: readonly PickableWork[];
  note: PickNote | null;
}

export interface PickActions {
  toggle(id: number): void;
  range(orderedIds: readonly number[], id: number, excludedIds?: Iterable<number>): void;
  set(ids: Iterable<number>): void;
  add(ids: Iterable<number>): void;
  clear(): void;
  setMode(on: boolean): void;
  setVisible(works: readonly PickableWork[]): void;
  setNote(note: PickNote | null): void;
  finish(note: PickNote | null, ids?: Iterable<number> | null): void;
  invertPicks(picked: readonly number[], visibleIds: readonly number[]): number[];
  unsubtitledVisible(works: readonly PickableWork[]): number[];
}

export type PickState = PickFields & PickActions;

export const usePickStore = create<PickState>()((set) => ({
  ids: storedWorkPicks.read(),
  mode: false,
  anchor: null,
  visible: [],
  note: null,

  toggle: (id) =>
    set((state) => {
      if (state.ids.includes(id)) return { ids: state.ids.filter((picked) => picked !== id), anchor: id };
      if (state.ids.length >= PICK_LIMIT) return state;
      return { ids: appendPicks(state.ids, [id]), anchor: id };
    }),
  range: (orderedIds, id, excludedIds = []) =>
    set((state) => {
      const excluded = new Set(excludedIds);
      if (excluded.has(id)) return state;
      return { ids: appendPicks(state.ids, rangeBetween(orderedIds, state.anchor, id, excluded)), anchor: id };
    }),
  set: (ids) => set({ ids: limitPicks(ids), anchor: null }),
  add: (ids) => set((state) => ({ ids: appendPicks(state.ids, ids) })),
  clear: () => set({ ids: [], anchor: null }),
  setMode: (on) => set({ mode: on }),
  setVisible: (works) => set({ visible: works }),
  setNote: (note) => set({ note }),
  finish: (note, ids = null) => set(ids ? { note, ids: limitPicks(ids), anchor: null } : { note }),
  invertPicks,
  unsubtitledVisible,
}));

// The store itself (getState, setState, subscribe(new, previous)).
export const pickStore = usePickStore;

// Writes the picks back whenever the list itself changes.
pickStore.subscribe((state, previous) => {
  if (state.ids !== previous.ids) storedWorkPicks.write(state.ids);
});
