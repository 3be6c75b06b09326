// Fixture page of the sidebar: the sidebar over the stub's root list, the
// one context menu and the filename-parsing dialog's host. `window.sidebarPage`
// exposes the view store and the root operations' state.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';
import { ContextMenu } from '../src/menu';
import { FilenameParseHost } from '../src/parse';
import { createQueryClient } from '../src/queryDefaults';
import { rootOpsState, useRoots } from '../src/roots';
import { Sidebar } from '../src/sidebar';
import { viewStore } from '../src/stores';

const client = createQueryClient();

function Fixture() {
  const roots = useRoots().data ?? [];
  return (
    <div style={{ display: 'flex', height: '100vh' }}>
      <aside style={{ width: 260 }}>
        <Sidebar roots={roots} />
      </aside>
      <main style={{ flex: 1 }} />
      <FilenameParseHost roots={roots} />
      <ContextMenu />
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
  rootId: () => viewStore.getState().rootId,
  selectRoot: (rootId: number) => viewStore.getState().selectCollection({ rootId }),
  rootOps: () => {
    const { running, offline, error } = rootOpsState.getState();
    return { running, offline, error };
  },
};
(window as unknown as { sidebarPage: typeof api }).sidebarPage = api;
export type SidebarPage = typeof api;
