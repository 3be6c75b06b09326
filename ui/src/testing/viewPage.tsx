// A fresh English page for each view test: storage emptied but for the
// language, a query cache that never retries, and afterwards the view
// unmounted, the cache cleared and the shell bridge gone.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach } from 'vitest';
import { I18nProvider } from '../i18n';

export function viewTestPage() {
  const page = {
    client: new QueryClient(),
    // The providers wrap the view, so `rerender` of the result keeps them.
    render: (view: ReactNode) =>
      render(view, {
        wrapper: ({ children }: { children: ReactNode }) => (
          <QueryClientProvider client={page.client}>
            <I18nProvider>{children}</I18nProvider>
          </QueryClientProvider>
        ),
      }),
  };
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem('ui.locale', 'en');
    page.client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  });
  afterEach(() => {
    cleanup();
    page.client.clear();
    delete window.__CORVALE_SHELL__;
  });
  return page;
}
