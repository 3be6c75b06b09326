// The library section's notes, error, report and confirmation, cleared
// when the settings close, and the one action that runs at a time.
import { create } from 'zustand';
import { errorText, type MessageValue } from '../i18n';
import type { CleanReport } from '../ipc/commands.generated';
export type { CleanReport };

interface MaintenanceState {
  running: string | null;
  note: MessageValue;
  error: MessageValue;
  report: CleanReport | null;
  askRemove: boolean;
  exchangeNote: string | null;
  // What the last import skipped or left out, one "<file>: <why>" a line.
  exchangeSkipped: readonly string[];
  exchangeError: MessageValue;
}

const CLEAR = {
  running: null,
  note: null,
  error: null,
  report: null,
  askRemove: false,
  exchangeNote: null,
  exchangeSkipped: [],
  exchangeError: null,
} as const;

export const maintenanceState = create<MaintenanceState>()(() => ({ ...CLEAR }));

export function clearMaintenance(): void {
  maintenanceState.setState({ ...CLEAR });
}

// Runs one action unless another runs; a failure lands in `error` (or the
// field named by `errorField`).
export async function runAction(
  name: string,
  action: () => Promise<void>,
  errorField: 'error' | 'exchangeError' = 'error',
): Promise<void> {
  if (maintenanceState.getState().running !== null) return;
  maintenanceState.setState({ running: name, [errorField]: null });
  try {
    await action();
  } catch (failure) {
    maintenanceState.setState({ [errorField]: errorText(failure) });
  } finally {
    maintenanceState.setState({ running: null });
  }
}
