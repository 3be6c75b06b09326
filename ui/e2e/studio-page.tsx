// Fixture page of the subtitle studio's project list in the window's own
// layout (the shell row and the library pane), with the theme's sheets.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';
import { createQueryClient } from '../src/queryDefaults';
import { viewStore } from '../src/stores';
import { StudioPage } from '../src/studio';
import '../src/theme/theme.css';
import '../src/theme/regions.css';

const client = createQueryClient();
viewStore.getState().openToolPage('studio');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <div className="shell">
          <main className="pane">
            <StudioPage />
          </main>
        </div>
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
