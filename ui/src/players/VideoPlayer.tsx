// The video surface of the media viewer: the stage with the subtitle
// overlay, the controls with the frame preview over the seek bar, and the
// transcript callout.
import { useRef } from 'react';
import { useI18n } from '../i18n';
import type { TrackSubtitleState } from '../ipc/api';
import { usePlayback, type MediaElementHolder } from '../playback';
import { formatClock } from '../text';
import { CaptionLine, useCaptionClock, useCaptionsOn } from '../transcript';
import { FullscreenButton } from './FullscreenButton';
import { PlayerExtras } from './PlayerExtras';
import { PositionSlider, VolumeGroup } from './PlayerSliders';
import { SpriteScrubber } from './SpriteScrubber';
import { LineListDrawer, SubtitleTools, useLineList } from './SubtitleTools';
import { TrackPopover, type TrackRow } from './TrackPopover';
import { TranscriptNotice } from './TranscriptNotice';
import { useItemSubtitles } from './useItemSubtitles';
import { useWindowFullscreen } from './useWindowFullscreen';
import { Icon } from '../icons';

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
  // At the end of a track of a work, the next row of its track list plays.
  const endedRef = useRef<() => void>(() => {});
  endedRef.current = () => {
    if (!onSelectTrack || !tracks) return;
    const at = tracks.findIndex((track) => track.id === mediaId);
    const next = at >= 0 ? tracks[at + 1] : undefined;
    if (next) onSelectTrack(next.id);
  };
  const playback = usePlayback({
    mediaId,
    holder,
    onEnded: () => endedRef.current(),
    resumeMs: media.resume_ms ?? null,
    playCount: media.play_count ?? null,
  });
  const duration = playback.duration > 0 ? playback.duration : (media.duration_ms ?? 0) > 0 ? media.duration_ms! / 1000 : 0;
  const workId = media.work_id ?? null;
  const item = useItemSubtitles(mediaId, false);
  const { targets, view, sentences } = item;
  const offsetMs = media.subtitle_offset_ms ?? 0;
  const clock = useCaptionClock(holder, sentences, offsetMs);
  const [captionsOn] = useCaptionsOn();
  const fullscreen = useWindowFullscreen();
  const lineList = useLineList(mediaId);

  return (
    <div className={captionsOn ? 'video-player' : 'video-player cc-off'}>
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
            <div className={clock.cue ? 'video-caption on' : 'video-caption'} data-cue={clock.cue?.id}>
              {clock.cue ? <CaptionLine source={clock.cue} targets={targets} view={view} reserve /> : null}
            </div>
          ) : null
        ) : item.preparing ? (
          <div className="video-caption on">
            {item.paused ? (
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
        ) : item.waitingForPack ? (
          <div className="video-caption on">{t('speech.waiting')}</div>
        ) : null}
      </div>
      <div className="video-controls">
        <button type="button" aria-label={t(playback.playing ? 'player.pause' : 'player.play')} onClick={playback.toggle}>
          <Icon name={playback.playing ? 'pause' : 'play'} />
        </button>
        <span className="video-time">{formatClock(playback.position)}</span>
        <SpriteScrubber mediaId={mediaId} hasSprite={media.has_sprite === true} duration={duration}>
          <PositionSlider label={t('video.position')} position={playback.position} duration={duration} onSeek={playback.seek} />
        </SpriteScrubber>
        <span className="video-time">{formatClock(duration)}</span>
        <PlayerExtras playback={playback} compact />
        <SubtitleTools
          item={item}
          mediaId={mediaId}
          workId={workId}
          offsetMs={offsetMs}
          canMake={item.canStart}
          lineList={lineList}
        />
        {onSelectTrack && tracks ? (
          <TrackPopover tracks={tracks} states={trackStates} currentId={mediaId} onSelect={onSelectTrack} />
        ) : null}
        <FullscreenButton fullscreen={fullscreen} />
        <VolumeGroup playback={playback} label="video.volume" />
      </div>
      <TranscriptNotice
        item={item}
        mediaId={mediaId}
        workId={workId}
        canMake={item.canStart}
        full={false}
        className="transcript-callout"
      />
      <LineListDrawer lineList={lineList} item={item} mediaId={mediaId} holder={holder} offsetMs={offsetMs} />
      {playback.asset?.playback_note ? <p className="playback-note" role="status">{msg(playback.asset.playback_note)}</p> : null}
    </div>
  );
}
