// Whether the subtitle menu is open, so other views can open it.
import { create } from 'zustand';

interface SubtitleMenuState {
  open: boolean;
  setOpen(open: boolean): void;
}

export const useSubtitleMenuStore = create<SubtitleMenuState>()((set) => ({
  open: false,
  setOpen: (open) => set({ open }),
}));

export const subtitleMenuStore = useSubtitleMenuStore;
