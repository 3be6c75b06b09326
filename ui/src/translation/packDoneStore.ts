// Set once a pack download finishes while the interface runs; the status
// texts then say that the installation has completed.
import { create } from 'zustand';

interface PackDone {
  done: boolean;
  setDone(done: boolean): void;
}

export const usePackDoneStore = create<PackDone>()((set) => ({
  done: false,
  setDone: (done) => set({ done }),
}));

export const packDoneStore = usePackDoneStore;
