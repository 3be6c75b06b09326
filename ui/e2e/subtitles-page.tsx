// Fixture page of the subtitle menu (open) and the translation settings
// with the external endpoint panel. `window.subtitlesPage` exposes the
// query cache so tests can look into it.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';
import { createQueryClient } from '../src/queryDefaults';
import { SubtitleMenu, subtitleMenuStore } from '../src/subtitles';
import { TranslationSettings } from '../src/translation';

const client = createQueryClient();
subtitleMenuStore.getState().setOpen(true);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <div style={{ display: 'flex', gap: 24, padding: 8 }}>
          <div className="fx-menu" style={{ width: 420, height: 640, position: 'relative' }}>
            <SubtitleMenu />
          </div>
          <div className="fx-settings" style={{ width: 420 }}>
            <TranslationSettings open />
          </div>
        </div>
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);

const api = {
  // Everything the query cache holds, as text.
  cacheText: () =>
    JSON.stringify([
      client.getQueryCache().getAll().map((query) => [query.queryKey, query.state]),
      client.getMutationCache().getAll().map((mutation) => mutation.state),
    ]),
};
(window as unknown as { subtitlesPage: typeof api }).subtitlesPage = api;
export type SubtitlesPage = typeof api;
