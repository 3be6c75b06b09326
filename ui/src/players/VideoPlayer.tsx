// The video surface of the media viewer: the stage with the subtitle
// overlay, the controls with the frame preview over the seek bar, and the
// transcript callout.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useI18n } from '../i18n';
import type { TrackSubtitleState } from '../ipc/api';
import { usePlayback, type MediaElementHolder } from '../playback';
import { queryFamilies } from '../queryKeys';
import { useSubtitleQueue, useSubtitleSummary } from '../subtitles';
import { formatClock } from '../text';
import {
  CaptionLine,
  MakeSubtitlesButton,
  TranscriptDrawer,
  useCaptionClock,
  useCaptionTargets,
  useCaptionsOn,
  useTranscriptTimeline,
} from '../transcript';
import { PlayerExtras } from './PlayerExtras';
import { PositionSlider, VolumeGroup } from './PlayerSliders';
import { SpriteScrubber } from './SpriteScrubber';
import { TrackPopover, type TrackRow } from './TrackPopover';
import { useAnalysisFailure } from './useAnalysisFailure';

export interface VideoMedia {
  id: number;
  work_id?: number | null;
  duration_ms?: number | null;
  resume_ms?: number | null;
  play_count?: number | null;
  subtitle_offset_ms?: number | null;
  has_sprite?: boolean;
}

export interface VideoPlayerProps {
  mediaId: number;
  title: string;
  media: VideoMedia;
  holder: MediaElementHolder;
  tracks?: readonly TrackRow[];
  trackStates?: ReadonlyMap<unknown, TrackSubtitleState>;
  onSelectTrack?: (id: number) => void;
}

export function VideoPlayer({ mediaId, title, media, holder, tracks, trackStates, onSelectTrack }: VideoPlayerProps) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const playback = usePlayback({
    mediaId,
    holder,
    resumeMs: media.resume_ms ?? null,
    playCount: media.play_count ?? null,
  });
  const duration = playback.duration > 0 ? playback.duration : (media.duration_ms ?? 0) > 0 ? media.duration_ms! / 1000 : 0;
  const summary = useSubtitleSummary({ media_id: mediaId }).data;
  const queue = useSubtitleQueue().data;
  const { failed, retry } = useAnalysisFailure(mediaId);
  const requested = !!summary && (summary.wanted > 0 || summary.running > 0 || summary.ready > 0);
  const preparing = !!summary && (summary.wanted > 0 || summary.running > 0) && summary.ready === 0;
  const transcribing = preparing && !failed;
  const { targets, view } = useCaptionTargets(mediaId);
  const timeline = useTranscriptTimeline(mediaId, targets, transcribing);
  const sentences = timeline.data ?? [];
  const offsetMs = media.subtitle_offset_ms ?? 0;
  const clock = useCaptionClock(holder, sentences, offsetMs);
  const [captionsOn, flipCaptions] = useCaptionsOn();
  const [drawerFor, setDrawerFor] = useState<number | null>(null);
  const drawerOpen = drawerFor === mediaId;
  const loaded = timeline.isSuccess;

  return (
    <div className="video-player">
      <div className="video-stage">
        <video
          ref={playback.ref}
          preload="metadata"
          playsInline
          aria-label={title}
          data-media-id={mediaId}
          onClick={playback.toggle}
        />
        {playback.error ? (
          <p className="player-error" role="alert">
            {msg(playback.error)}
          </p>
        ) : null}
        {playback.pending ? <p className="video-loading">{t('video.loading')}</p> : null}
        {sentences.length > 0 ? (
          captionsOn ? (
            <div className={clock.cue ? 'video-caption on' : 'video-caption'}>
              {clock.cue ? <CaptionLine source={clock.cue} targets={targets} view={view} /> : null}
            </div>
          ) : null
        ) : preparing && !failed ? (
          <div className="video-caption on">
            {queue?.paused ? (
              t('status.subtitlesPaused')
            ) : (
              <>
                <span className="dots" aria-hidden="true">
                  ···
                </span>
                {t('subtitles.preparing')}
              </>
            )}
          </div>
        ) : null}
      </div>
      <div className="video-controls">
        <button type="button" aria-label={t(playback.playing ? 'player.pause' : 'player.play')} onClick={playback.toggle}>
          {playback.playing ? '⏸' : '▶'}
        </button>
        <span className="video-time">{formatClock(playback.position)}</span>
        <SpriteScrubber mediaId={mediaId} hasSprite={media.has_sprite === true} duration={duration}>
          <PositionSlider label={t('video.position')} position={playback.position} duration={duration} onSeek={playback.seek} />
        </SpriteScrubber>
        <span className="video-time">{formatClock(duration)}</span>
        <PlayerExtras playback={playback} compact />
        <div className="video-tools" role="group" aria-label={t('captions.tools')}>
          <button type="button" aria-pressed={captionsOn} aria-label={t('captions.tools')} onClick={flipCaptions}>
            CC
          </button>
          <button
            type="button"
            aria-pressed={drawerOpen}
            aria-label={t('transcript.list')}
            onClick={() => setDrawerFor(drawerOpen ? null : mediaId)}
          >
            ☰
          </button>
        </div>
        {onSelectTrack && tracks ? (
          <TrackPopover tracks={tracks} states={trackStates} currentId={mediaId} onSelect={onSelectTrack} />
        ) : null}
        <VolumeGroup playback={playback} label="video.volume" />
      </div>
      {failed ? (
        <div className="transcript-callout">
          <p>{t('transcript.failed')}</p>
          <button type="button" onClick={() => void retry()}>
            {t('status.retry')}
          </button>
        </div>
      ) : summary && !requested && loaded && sentences.length === 0 ? (
        <div className="transcript-callout">
          <p>{t('ai.hint')}</p>
          <MakeSubtitlesButton
            mediaId={mediaId}
            workId={media.work_id ?? null}
            preparing={false}
            onStarted={() => void client.invalidateQueries({ queryKey: queryFamilies.subtitleSummary })}
          />
        </div>
      ) : null}
      {drawerOpen ? (
        <TranscriptDrawer
          mediaId={mediaId}
          holder={holder}
          sentences={sentences}
          offsetMs={offsetMs}
          onClose={() => setDrawerFor(null)}
        />
      ) : null}
      {playback.asset?.playback_note ? <p className="playback-note" role="status">{msg(playback.asset.playback_note)}</p> : null}
    </div>
  );
}
