// Fixture page of the settings dialog, opened at the general section.
// `window.settingsPage` exposes the view store's section.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';
import { createQueryClient } from '../src/queryDefaults';
import { SettingsDialog } from '../src/settings';
import { viewStore } from '../src/stores';

const client = createQueryClient();
viewStore.getState().openSettings('general');

export interface SettingsPage {
  section: () => string;
}

(window as unknown as { settingsPage: SettingsPage }).settingsPage = {
  section: () => viewStore.getState().settingsSection,
};

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <SettingsDialog />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
