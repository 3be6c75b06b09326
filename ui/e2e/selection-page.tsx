// Fixture page of the bulk actions and the library search: the selection
// bar with its note and dialogs over three picked works, the search page,
// and the context menu mounted once. `window.selectionPage` exposes the
// stores the tests read.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';
import { ContextMenu } from '../src/menu';
import { createQueryClient } from '../src/queryDefaults';
import { SearchPage } from '../src/search';
import { HideDialog, SelectionBar, SelectionNote, TagDialog } from '../src/selection';
import { pickStore, viewStore } from '../src/stores';

const client = createQueryClient();
pickStore.getState().set([11, 12, 13]);
pickStore.getState().setMode(true);

export interface SelectionPage {
  picks: () => readonly number[];
  pendingSeek: () => unknown;
}

(window as unknown as { selectionPage: SelectionPage }).selectionPage = {
  picks: () => pickStore.getState().ids,
  pendingSeek: () => viewStore.getState().pendingSeek,
};

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <SelectionBar />
        <SelectionNote />
        <SearchPage />
        <HideDialog />
        <TagDialog />
        <ContextMenu />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
