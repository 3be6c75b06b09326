// Fixture page of the players' controls and a media card without a
// thumbnail: the audio player on media 2, the video player on media 1 and
// an audio card, each drawing its icons.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../src/i18n';
import { MediaCard } from '../src/library';
import { AudioPlayer, VideoPlayer } from '../src/players';
import { createQueryClient } from '../src/queryDefaults';

const client = createQueryClient();
const audioHolder = { current: null as HTMLMediaElement | null };
const videoHolder = { current: null as HTMLMediaElement | null };
const card = {
  id: 3,
  kind: 'audio',
  title: 'No thumbnail',
  duration_ms: 60_000,
  resume_ms: null,
  play_count: 1,
  favorite: true,
  duplicate: null,
  duplicate_group: null,
  created_ms: 0,
  has_sprite: false,
  work_id: null,
  tags: [],
};

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <section data-testid="audio">
          <AudioPlayer
            media={{ id: 2, title: 'Track 2', work_id: 7, work_title: 'A work', product_code: 'RJ01234567', track_number: 2 }}
            holder={audioHolder}
          />
        </section>
        <section data-testid="video">
          <VideoPlayer mediaId={1} title="clip" media={{ id: 1, work_id: null, duration_ms: 10_000 }} holder={videoHolder} />
        </section>
        <section data-testid="card" style={{ width: 200 }}>
          <MediaCard media={card} index={0} />
        </section>
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
