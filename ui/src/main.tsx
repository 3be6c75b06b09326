import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell } from './app/AppShell';
import { firstWorksListFilter } from './app/listFilter';
import { I18nProvider } from './i18n';
import { worksPagesQuery } from './library';
import { createQueryClient } from './queryDefaults';
import { viewStore } from './stores';
import './theme/theme.css';
import './theme/regions.css';

const root = document.getElementById('root');
if (root) {
  const client = createQueryClient();
  // The works grid's first page is asked for before the first render, so
  // its answer comes while the page renders; the grid's own query finds it
  // on its way.
  const first = firstWorksListFilter(viewStore.getState());
  if (first) void client.prefetchInfiniteQuery(worksPagesQuery(first));
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={client}>
        <I18nProvider>
          <AppShell />
        </I18nProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
}
