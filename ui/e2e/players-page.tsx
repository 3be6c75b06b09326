// Fixture page of the video player on media 1.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';
import { VideoPlayer } from '../src/players';
import { createQueryClient } from '../src/queryDefaults';

const client = createQueryClient();
const holder = { current: null as HTMLMediaElement | null };

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <VideoPlayer mediaId={1} title="clip" media={{ id: 1, work_id: null, duration_ms: 10_000 }} holder={holder} />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
