// Page side of a fixture: renders the fixture's view in strict mode with
// the query cache and the message provider, as the application does.
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';

export function mountPage(client: QueryClient, view: ReactNode): void {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <QueryClientProvider client={client}>
        <I18nProvider>{view}</I18nProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
}
