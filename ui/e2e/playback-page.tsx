// Fixture page of one audio player on the playback controller, with the
// viewer open on media 1.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider, useI18n } from '../src/i18n';
import { usePlayback } from '../src/playback';
import { createQueryClient } from '../src/queryDefaults';
import { viewStore } from '../src/stores';

const client = createQueryClient();
viewStore.getState().openViewer(1);
const holder = { current: null as HTMLMediaElement | null };

function Player() {
  const { msg } = useI18n();
  const [ended, setEnded] = useState(0);
  const playback = usePlayback({ mediaId: 1, holder, onEnded: () => setEnded((n) => n + 1), playCount: 0 });
  return (
    <div>
      <audio ref={playback.ref} />
      <button type="button" disabled={!playback.asset} onClick={playback.toggle}>
        {playback.playing ? 'pause' : 'play'}
      </button>
      <output data-testid="ended">{ended}</output>
      <output data-testid="error">{msg(playback.error)}</output>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <Player />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
