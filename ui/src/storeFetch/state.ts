// `storeFetchState`: the one store of every store panel. The batch and the
// last result are loaded from local storage at start and written back
// whenever they change (removed when they become null).
import { create } from 'zustand';
import { storedDlsiteBatch, storedDlsiteLast } from '../storage/keys';
import { cleanBatch, cleanLastResult, type LastResult, type SourcePreview, type StoreBatch, type StoreSummary } from './records';

export interface StoreFetchRequest {
  ids: number[];
  mode: 'fetch' | 'consent';
  missingOnly: boolean;
  refresh: boolean;
  consentRequired: boolean;
  sourcePreview: SourcePreview | null;
}

export interface StoreFetchFields {
  asking: StoreFetchRequest | null;
  batch: StoreBatch | null;
  summary: StoreSummary | null;
  error: string | null;
  collecting: 'metadata' | null;
  stopAsk: boolean;
  lastResult: LastResult | null;
}

// A fresh start: the batch and last result from local storage, nothing else.
function startFields(): StoreFetchFields {
  return {
    asking: null,
    batch: cleanBatch(storedDlsiteBatch.read()),
    summary: null,
    error: null,
    collecting: null,
    stopAsk: false,
    lastResult: cleanLastResult(storedDlsiteLast.read()),
  };
}

export const storeFetchState = create<StoreFetchFields>()(startFields);

export const useStoreFetchState = storeFetchState;

storeFetchState.subscribe((state, previous) => {
  if (state.batch !== previous.batch)
    storedDlsiteBatch.write(state.batch as unknown as Record<string, unknown> | null);
  if (state.lastResult !== previous.lastResult)
    storedDlsiteLast.write(state.lastResult as unknown as Record<string, unknown> | null);
});

// Reloads the batch and last result from local storage and clears the rest
// (a fresh start, as after a restart of the program).
export function reloadStoreFetchState(): void {
  storeFetchState.setState(startFields());
}
