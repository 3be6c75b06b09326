// Which root the filename-parsing dialog works on; null while it is closed.
import { create } from 'zustand';

export interface ParseRoot {
  id: number;
  name: string;
  depth: number;
}

export interface ParseDialogState {
  root: ParseRoot | null;
  open(root: ParseRoot): void;
  close(): void;
}

export const useParseDialogState = create<ParseDialogState>()((set) => ({
  root: null,
  open: (root) => set({ root }),
  close: () => set({ root: null }),
}));

export const parseDialogState = useParseDialogState;
