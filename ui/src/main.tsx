import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell } from './app/AppShell';
import { askStartLists } from './app/startLists';
import { I18nProvider, prepareStartLocale } from './i18n';
import { noteFramePane } from './library';
import { createQueryClient } from './queryDefaults';
import { viewStore } from './stores';
import './theme/theme.css';
import './theme/regions.css';

const root = document.getElementById('root');
if (root) {
  const client = createQueryClient();
  askStartLists(client, viewStore.getState());
  // While they are read: the frame's size, before anything changes the
  // page, and the language's formats.
  noteFramePane();
  prepareStartLocale();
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
