// What the shelf views share: the shelf being renamed, the shelf awaiting
// delete confirmation, the last shelf error, and the drop target of a drag.
import { create } from 'zustand';

export interface ShelfDeleting {
  id: number;
  name: string;
}

export interface ShelfEditState {
  editing: number | null;
  deleting: ShelfDeleting | null;
  error: string | null;
  set(id: number | null): void;
  askDelete(target: ShelfDeleting | null): void;
  fail(error: string | null): void;
}

export const useShelfEditState = create<ShelfEditState>()((set) => ({
  editing: null,
  deleting: null,
  error: null,
  set: (id) => set({ editing: id }),
  askDelete: (target) => set({ deleting: target }),
  fail: (error) => set({ error }),
}));
export const shelfEditState = useShelfEditState;

// The id of the shelf under the pointer while works are dragged.
export interface ShelfDropState {
  over: number | null;
  setOver(id: number | null): void;
}

export const useShelfDropState = create<ShelfDropState>()((set, get) => ({
  over: null,
  setOver: (id) => {
    if (get().over !== id) set({ over: id });
  },
}));
export const shelfDropState = useShelfDropState;

// Attributes that shelf elements carry: drags find their target by the
// first, the focus rule finds rename inputs by the other two.
export const SHELF_ID_ATTR = 'data-shelf-id';
export const RENAME_ATTR = 'data-shelf-rename';
export const SURFACE_ATTR = 'data-rename-surface';

export type RenameSurface = 'trail' | 'gallery' | 'sidebar';
const SURFACE_ORDER: readonly RenameSurface[] = ['trail', 'gallery', 'sidebar'];

function visible(element: HTMLElement): boolean {
  if (!element.isConnected || element.closest('[hidden]')) return false;
  const rect = element.getBoundingClientRect();
  if (rect.width === 0 || rect.height === 0) return false;
  return getComputedStyle(element).visibility !== 'hidden';
}

function renameInputs(id: number): HTMLInputElement[] {
  return [...document.querySelectorAll<HTMLInputElement>(`input[${RENAME_ATTR}="${id}"]`)].filter(visible);
}

// Moves the focus to the shelf's best visible rename input (the heading's,
// then a card's, then the sidebar's) and selects its text; leaves the focus
// alone when it already is in one of them.
export function focusRenameInput(id: number): void {
  if (shelfEditState.getState().editing !== id) return;
  const inputs = renameInputs(id);
  const active = document.activeElement;
  if (active instanceof HTMLInputElement && inputs.includes(active)) return;
  for (const surface of SURFACE_ORDER) {
    const input = inputs.find((candidate) => candidate.getAttribute(SURFACE_ATTR) === surface);
    if (input) {
      input.focus();
      input.select();
      return;
    }
  }
}

let focusFrame: { id: number; frame: number } | null = null;

// Runs the focus rule on the next animation frame, once for all requests
// of that frame: rename inputs that appear together are weighed together.
export function scheduleRenameFocus(id: number): void {
  if (focusFrame?.id === id) return;
  if (focusFrame) cancelAnimationFrame(focusFrame.frame);
  const frame = requestAnimationFrame(() => {
    if (focusFrame?.frame === frame) focusFrame = null;
    focusRenameInput(id);
  });
  focusFrame = { id, frame };
}

// Starts renaming a shelf in place; its input takes the focus on the next
// frame, when the views have drawn it. An input that appears only later
// (a new shelf's card once its list has been read again) asks for the
// focus itself when it mounts.
export function startRenaming(id: number): void {
  shelfEditState.getState().set(id);
  scheduleRenameFocus(id);
}

// Ends renaming when it is this shelf's; tells whether it was.
export function endRenaming(id: number): boolean {
  if (shelfEditState.getState().editing !== id) return false;
  shelfEditState.getState().set(null);
  return true;
}
