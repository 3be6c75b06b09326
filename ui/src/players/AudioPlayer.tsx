// The audio surface of the media viewer: cover and titles, the waveform and
// seek bar, transport and volume, the play order and repeat modes with
// which it walks a work's tracks, the track list, the state of the item's
// subtitles, the current caption and the line list.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, type CSSProperties } from 'react';
import { useI18n } from '../i18n';
import type { TrackSubtitleState } from '../ipc/api';
import { useMediaAsset } from '../media/useMediaAsset';
import { usePlayback, type MediaElementHolder } from '../playback';
import { useViewStore, viewStore } from '../stores';
import { formatClock, repairText } from '../text';
import { CaptionLine, SubtitleSourceBadge, useCaptionClock, useCaptionsOn } from '../transcript';
import { PlayerExtras } from './PlayerExtras';
import { FullscreenButton } from './FullscreenButton';
import { PositionSlider, VolumeGroup } from './PlayerSliders';
import { LineListDrawer, SubtitleTools, useLineList } from './SubtitleTools';
import { TranscriptNotice } from './TranscriptNotice';
import { spansDiscs, TrackPopover, trackNumberText, trackVariant, type TrackRow } from './TrackPopover';
import { nextTrack, previousTrack, type OrderState } from './trackOrder';
import { playedShare } from './waveformBars';
import { WaveformView } from './WaveformView';
import { subtitleProgress, useItemSubtitles } from './useItemSubtitles';
import { prefetchWaveforms, useWaveform } from './useWaveform';
import { useWindowFullscreen } from './useWindowFullscreen';
import { useWorkTracks } from './useWorkTracks';
import { Icon } from '../icons';

export interface AudioMedia {
  id: number;
  title: string;
  work_id: number | null;
  revision?: unknown;
  duration_ms?: number | null;
  resume_ms?: number | null;
  play_count?: number | null;
  subtitle_offset_ms?: number | null;
  cover_id?: number | null;
  work_title?: string | null;
  product_code?: string | null;
  track_number?: number | null;
  subtitle_source?: string | null;
}

export interface AudioPlayerProps {
  media: AudioMedia;
  holder: MediaElementHolder;
  tracks?: readonly TrackRow[];
  trackStates?: ReadonlyMap<unknown, TrackSubtitleState>;
  onSelectTrack?: (id: number) => void;
  compact?: boolean;
}

const REPEAT_TEXT = {
  off: ['audio.repeatOffLabel', 'audio.repeatOff'],
  all: ['audio.repeatAllLabel', 'audio.repeatAll'],
  one: ['audio.repeatOneLabel', 'audio.repeatOne'],
} as const;

// The caption room while no line is current: as many empty lines as a line
// of the chosen view would fill.
const NO_LINE = { text: '' } as const;

export function AudioPlayer({ media, holder, tracks, trackStates, onSelectTrack, compact = false }: AudioPlayerProps) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const mediaId = media.id;
  const workId = media.work_id ?? null;
  const repeat = useViewStore((state) => state.repeatMode);
  const shuffle = useViewStore((state) => state.shuffle);
  const cycleRepeat = useViewStore((state) => state.cycleRepeat);
  const toggleShuffle = useViewStore((state) => state.toggleShuffle);
  const work = useWorkTracks(workId, mediaId);
  const waveform = useWaveform(mediaId, media.revision);
  const cover = useMediaAsset(media.cover_id ?? null, true);

  const orderState = (): OrderState => {
    const state = viewStore.getState();
    return {
      ids: work.ids,
      current: mediaId,
      shuffle: state.shuffle,
      repeat: state.repeatMode,
      shuffleSeen: state.shuffleSeen,
      playbackHistory: state.playbackHistory,
    };
  };
  const select = (id: number) => {
    viewStore.getState().markPlayed(id);
    if (onSelectTrack) onSelectTrack(id);
    else viewStore.getState().openViewer(id);
  };
  const endedRef = useRef<() => void>(() => {});
  endedRef.current = () => {
    const next = nextTrack(orderState(), true);
    if (!next) return;
    if (next.id === mediaId) {
      const element = holder.current;
      if (element) {
        element.currentTime = 0;
        void element.play()?.catch(() => {});
      }
      return;
    }
    if (next.resetSeen) viewStore.getState().resetShuffleSeen();
    select(next.id);
  };

  const playback = usePlayback({
    mediaId,
    holder,
    onEnded: () => endedRef.current(),
    resumeMs: media.resume_ms ?? null,
    playCount: media.play_count ?? null,
  });

  // Warm the waveforms of the work's other tracks once its id list is known.
  const idsKey = work.idsLoaded ? work.ids.join(',') : null;
  useEffect(() => {
    if (idsKey === null) return;
    let current = true;
    void prefetchWaveforms(client, mediaId, idsKey === '' ? [] : idsKey.split(',').map(Number), () => current);
    return () => {
      current = false;
    };
  }, [client, mediaId, idsKey]);

  const duration =
    playback.duration > 0
      ? playback.duration
      : (waveform.data?.duration_ms ?? media.duration_ms ?? 0) > 0
        ? (waveform.data?.duration_ms ?? media.duration_ms ?? 0) / 1000
        : 0;
  const position = playback.position;
  const played = playedShare(position, duration);

  const state = { ...orderState(), shuffle, repeat };
  const next = nextTrack(state, false, () => 0);
  const previous = previousTrack(state);
  const pickNext = () => {
    const pick = nextTrack(orderState());
    if (!pick) return;
    if (pick.resetSeen) viewStore.getState().resetShuffleSeen();
    select(pick.id);
  };
  const goPrevious = () => {
    const id = previousTrack(orderState());
    if (id !== null) select(id);
  };

  const item = useItemSubtitles(mediaId, true);
  const { targets, view, sentences, failed } = item;
  const offsetMs = media.subtitle_offset_ms ?? 0;
  const clock = useCaptionClock(holder, sentences, offsetMs);
  const [captionsOn] = useCaptionsOn();
  const fullscreen = useWindowFullscreen();
  const lineList = useLineList(mediaId);
  // Lines from a subtitle file are not made again.
  const canMake = item.canStart && (sentences.length === 0 || media.subtitle_source !== 'file');
  const progress = subtitleProgress(item.summary, failed, item.paused, item.waitsForSpeech);

  const heading = repairText(media.work_title || media.title);
  const trackPrefix =
    typeof media.track_number === 'number' ? t('audio.trackPrefix', { number: String(media.track_number).padStart(2, '0') }) : '';
  const [repeatLabel, repeatText] = REPEAT_TEXT[repeat];
  const popoverTracks = tracks ?? work.page;
  // The playing row of the list: its disc, in a work of several, and its
  // variant folder name the track in the heading too.
  const playingRow = popoverTracks.find((row) => row.id === mediaId);
  const discPrefix =
    playingRow && spansDiscs(popoverTracks) ? `${t('audio.disc', { disc: playingRow.disc_number ?? 1 })} · ` : '';
  const playingVariant = playingRow ? trackVariant(playingRow) : null;

  return (
    <div className={['audio-player', compact ? 'compact' : '', captionsOn ? '' : 'cc-off'].filter(Boolean).join(' ')}>
      <audio ref={playback.ref} preload="metadata" aria-label={media.title} data-media-id={mediaId} />
      <header className="audio-heading">
        {cover.asset ? (
          <img className="audio-cover" src={cover.asset.url} alt={t('audio.coverAlt')} />
        ) : (
          <span className="audio-cover placeholder" aria-hidden="true">
            <Icon name="music" />
          </span>
        )}
        <div>
          <p className="audio-code">{media.product_code || t('nav.audio')}</p>
          <h2>{heading}</h2>
          <p className="audio-title">
            {discPrefix}
            {trackPrefix}
            {repairText(media.title)}
            {playingVariant ? <span className="track-variant"> · {playingVariant}</span> : null}
          </p>
        </div>
      </header>
      <WaveformView
        peaks={waveform.data?.peaks}
        failed={waveform.isError}
        pending={waveform.isPending}
        position={position}
        duration={duration}
        onSeek={playback.seek}
      />
      <div className="audio-seek" style={{ '--played': played } as CSSProperties}>
        <PositionSlider label={t('audio.seek')} position={position} duration={duration} onSeek={playback.seek} />
      </div>
      <div className="audio-controls">
        <span className="audio-time">{formatClock(position)}</span>
        <button type="button" aria-label={t('audio.previousTrack')} disabled={previous === null} onClick={goPrevious}>
          <Icon name="previous" />
        </button>
        <button type="button" aria-label={t(playback.playing ? 'player.pause' : 'player.play')} onClick={playback.toggle}>
          <Icon name={playback.playing ? 'pause' : 'play'} />
        </button>
        <button type="button" aria-label={t('audio.nextTrack')} disabled={next === null} onClick={pickNext}>
          <Icon name="next" />
        </button>
        <FullscreenButton fullscreen={fullscreen} />
        <VolumeGroup playback={playback} label="audio.volume" />
        <SubtitleTools
          item={item}
          mediaId={mediaId}
          workId={workId}
          offsetMs={offsetMs}
          canMake={canMake}
          lineList={lineList}
        />
        <span className="audio-time">{formatClock(duration)}</span>
      </div>
      <div className="audio-modes" role="group" aria-label={t('audio.modes')}>
        <button type="button" aria-pressed={shuffle} onClick={toggleShuffle}>
          {t(shuffle ? 'audio.shuffleOn' : 'audio.sequential')}
        </button>
        <button type="button" aria-label={t(repeatLabel)} onClick={cycleRepeat}>
          {t(repeatText)}
        </button>
        <PlayerExtras playback={playback} compact={compact} />
        <TrackPopover tracks={popoverTracks} states={trackStates} currentId={mediaId} onSelect={select} />
        {progress ? (
          <span className="audio-progress" role="status">
            {msg(progress)}
          </span>
        ) : null}
      </div>
      {playback.error ? (
        <p className="player-error" role="alert">
          {msg(playback.error)}
        </p>
      ) : null}
      {work.page.length > 0 ? (
        <section className="audio-tracks" aria-label={t('audio.tracksSection')}>
          <h3>
            {t('audio.tracks', { count: work.page.length })}
            {work.hasMore ? '+' : ''}
          </h3>
          <ol>
            {work.page.map((track) => (
              <li key={track.id} className={track.id === mediaId ? 'current' : undefined}>
                <button type="button" onClick={() => select(track.id)}>
                  {spansDiscs(work.page) ? (
                    <span className="track-disc">{t('audio.disc', { disc: track.disc_number ?? 1 })}</span>
                  ) : null}
                  <span className="track-number">
                    {typeof track.track_number === 'number' ? trackNumberText(track, 0) : '–'}
                  </span>
                  <span className="track-title">{repairText(track.title ?? '')}</span>
                  {trackVariant(track) ? <span className="track-variant">{trackVariant(track)}</span> : null}
                  {track.id === mediaId ? <span className="track-state">{t('audio.nowPlaying')}</span> : null}
                </button>
              </li>
            ))}
          </ol>
          {work.later ? (
            <button type="button" onClick={work.first}>
              {t('audio.firstTracks')}
            </button>
          ) : null}
          {work.hasMore ? (
            <button type="button" onClick={work.more}>
              {t('audio.moreTracks')}
            </button>
          ) : null}
        </section>
      ) : null}
      <TranscriptNotice
        item={item}
        mediaId={mediaId}
        workId={workId}
        canMake={canMake}
        full
        className="audio-transcript"
        label={t('transcript.title')}
      />
      {sentences.length > 0 ? (
        <div className="audio-now" aria-label={t('transcript.nowLine')} aria-hidden={!captionsOn}>
          <SubtitleSourceBadge source={media.subtitle_source} />
          {/* The line's room stays while no line is current (before the
              first, between lines, after the last): the player grows
              upwards from the foot of the viewer, so a line coming and
              going would move the controls above it. */}
          <span className="audio-caption" data-cue={clock.cue?.id} aria-hidden={clock.cue ? undefined : true}>
            <CaptionLine source={clock.cue ?? NO_LINE} targets={targets} view={view} reserve />
          </span>
        </div>
      ) : null}
      <div className="audio-idle-progress" style={{ transform: `scaleX(${played})` }} />
      <LineListDrawer lineList={lineList} item={item} mediaId={mediaId} holder={holder} offsetMs={offsetMs} />
    </div>
  );
}
