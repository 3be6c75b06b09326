// The erase dialog's state: idle, erasing (the backend deletes the app's
// data) and done (the backend quits the program).
import { create } from 'zustand';
import { errorText, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';

export type ErasePhase = 'idle' | 'erasing' | 'done';

interface EraseState {
  open: boolean;
  phase: ErasePhase;
  error: MessageValue;
}

export const eraseState = create<EraseState>()(() => ({ open: false, phase: 'idle', error: null }));

// Opening always starts from idle.
export function openErase(): void {
  eraseState.setState({ open: true, phase: 'idle', error: null });
}

export function closeErase(): void {
  if (eraseState.getState().phase !== 'idle') return;
  eraseState.setState({ open: false, error: null });
}

// Erases only from idle, so a second press cannot send a second erase.
export async function confirmErase(): Promise<void> {
  if (eraseState.getState().phase !== 'idle') return;
  eraseState.setState({ phase: 'erasing', error: null });
  try {
    await coreApi.eraseAppData();
    eraseState.setState({ phase: 'done' });
  } catch (failure) {
    eraseState.setState({ phase: 'idle', error: errorText(failure) });
  }
}
