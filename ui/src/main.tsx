import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell } from './app/AppShell';
import { askStartLists } from './app/startLists';
import { I18nProvider } from './i18n';
import { createQueryClient } from './queryDefaults';
import { viewStore } from './stores';
import './theme/theme.css';
import './theme/regions.css';

const root = document.getElementById('root');
if (root) {
  const client = createQueryClient();
  askStartLists(client, viewStore.getState());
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
