// Fixture page of the library header over a library of five works, with
// the activity line fed by a scan snapshot. `window.headerPage` exposes
// the stores the tests read and drive.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { LibraryHeader } from '../src/header';
import { I18nProvider } from '../src/i18n';
import { createQueryClient } from '../src/queryDefaults';
import { SelectionNote } from '../src/selection';
import { pickStore, viewStore } from '../src/stores';
import type { LibraryProgress } from '../src/ipc/events';

const client = createQueryClient();

export interface HeaderPage {
  pick: (ids: number[]) => void;
  view: () => { viewMode: string; workType: string | null; workSort: string };
  picking: () => boolean;
}

(window as unknown as { headerPage: HeaderPage }).headerPage = {
  pick: (ids) => pickStore.getState().set(ids),
  view: () => {
    const { viewMode, workType, workSort } = viewStore.getState();
    return { viewMode, workType, workSort };
  },
  picking: () => pickStore.getState().mode,
};

const snapshot: LibraryProgress = {
  sequence: 1,
  generation: 1,
  status: 'idle',
  root_id: 2,
  discovered: 5,
  indexed: 5,
  pending: 0,
  queued_roots: [],
  notice: null,
  intake: null,
  skipped: 2,
  error: null,
  analysis_error: 'analysis_partial_media',
  probed: 0,
  probe_total: 0,
};

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <LibraryHeader total={5} libraryEmpty={false} snapshot={snapshot} scopeRoots={[]} shelvesOn={false} roots={[]} />
        <SelectionNote />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
