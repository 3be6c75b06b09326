import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell } from './app/AppShell';
import { I18nProvider } from './i18n';
import { createQueryClient } from './queryDefaults';
import './theme/theme.css';
import './theme/regions.css';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={createQueryClient()}>
        <I18nProvider>
          <AppShell />
        </I18nProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
}
