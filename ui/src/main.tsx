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

// How long the first render waits for the first lists at most.
const START_HOLD_MS = 150;

const root = document.getElementById('root');
if (root) {
  const client = createQueryClient();
  const asked = askStartLists(client, viewStore.getState());
  // While they are read: the frame's size, before anything changes the
  // page, and the language's formats.
  noteFramePane();
  prepareStartLocale();
  // The program reads the first lists ahead, so they are answered within
  // milliseconds: the first render waits for them, and the grid's first
  // frame holds its cards instead of a render without them and one more.
  const render = () =>
    createRoot(root).render(
      <StrictMode>
        <QueryClientProvider client={client}>
          <I18nProvider>
            <AppShell />
          </I18nProvider>
        </QueryClientProvider>
      </StrictMode>,
    );
  void Promise.race([asked, new Promise((resolve) => setTimeout(resolve, START_HOLD_MS))]).then(render);
}
