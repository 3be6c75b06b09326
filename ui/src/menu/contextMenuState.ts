// The one context menu of the window: where it stands and what it holds.
// Opening a menu replaces the one that is open; every opening is a fresh
// menu (its `serial` changes), so no submenu of an earlier one survives.
import type { ReactNode } from 'react';
import { create } from 'zustand';

export interface MenuItem {
  id: string;
  label: string;
  icon?: ReactNode;
  hint?: string;
  disabled?: boolean;
  danger?: boolean;
  separated?: boolean;
  header?: boolean;
  children?: MenuItem[];
  onSelect?: () => void;
}

export interface MenuPoint {
  x: number;
  y: number;
}

// How far below an element's lower left corner `openAt` puts the menu.
export const MENU_BELOW_PX = 4;

export interface ContextMenuState {
  at: MenuPoint | null;
  items: MenuItem[];
  serial: number;
  open(x: number, y: number, items: MenuItem[]): void;
  openAt(element: Element, items: MenuItem[]): void;
  close(): void;
}

export const useContextMenuState = create<ContextMenuState>()((set, get) => ({
  at: null,
  items: [],
  serial: 0,
  open: (x, y, items) => set((state) => ({ at: { x, y }, items, serial: state.serial + 1 })),
  openAt: (element, items) => {
    const rect = element.getBoundingClientRect();
    get().open(rect.left, rect.bottom + MENU_BELOW_PX, items);
  },
  close: () => {
    if (get().at !== null) set({ at: null, items: [] });
  },
}));

// Callable from anywhere: contextMenuState.getState().open(x, y, items).
export const contextMenuState = useContextMenuState;
