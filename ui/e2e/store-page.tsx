// Fixture page of the store panels: the host with its dialogs, the store
// card, the settings section and the status line. `window.storePage`
// exposes the store state and operations the tests drive.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { create } from 'zustand';
import { I18nProvider } from '../src/i18n';
import { createQueryClient } from '../src/queryDefaults';
import {
  startStoreBatch,
  StoreCard,
  storeFetchState,
  StoreFetchHost,
  StoreSettingsSection,
  useStoreStatusLine,
} from '../src/storeFetch';
import { viewStore } from '../src/stores';

const client = createQueryClient();
const library = create<{ empty: boolean }>()(() => ({ empty: false }));

function StatusLine() {
  const line = useStoreStatusLine();
  return (
    <p className="fx-status" data-tone={line?.tone ?? ''}>
      {line?.text ?? ''}
    </p>
  );
}

function Fixture() {
  const empty = library((state) => state.empty);
  return (
    <div style={{ display: 'flex', gap: 24, padding: 16 }}>
      <main style={{ flex: 1 }}>
        <StatusLine />
        <StoreCard />
      </main>
      <aside style={{ width: 360 }}>
        <StoreSettingsSection open />
      </aside>
      <StoreFetchHost libraryEmpty={empty} />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <Fixture />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);

const api = {
  state: () => storeFetchState.getState(),
  toolPage: () => viewStore.getState().toolPage,
  setLibraryEmpty: (empty: boolean) => library.setState({ empty }),
  startStoreBatch: (ids: number[]) => startStoreBatch(client, ids, false, true, false),
};
(window as unknown as { storePage: typeof api }).storePage = api;
export type StorePage = typeof api;
