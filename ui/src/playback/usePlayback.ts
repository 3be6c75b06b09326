// The one playback controller of the audio and video players: turns a
// media id into a playable source, drives the media element, applies the
// start position, keeps the backend told that playback is active, writes
// play receipts and owns the settings every player shares (speed, volume,
// sleep timer).
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { useMediaAsset, type PlaybackAsset } from '../media/useMediaAsset';
import { PLAYER_RATES, storedPlayerRate, storedPlayerVolume, type PlayerRate } from '../storage/keys';
import { viewStore } from '../stores';
import { patchMediaCaches } from './patchMediaCaches';
import { PlayReceipt, SAVE_EVERY_MS } from './playReceipt';
import { onSleepChange, setSleepTimer, sleepDeadlineMs, takeAutoplay, markAutoplay, takeSleepExpiry } from './sharedState';
import { StartPositionLogic } from './startPosition';

export const ACTIVE_EVERY_MS = 5_000;
export const SLEEP_CHECK_MS = 1_000;

// Where the controller publishes the element that plays now; other views
// read the playing position from it. Keep one holder for the player's life
// (a ref or a module object): a new holder restarts the source.
export interface MediaElementHolder {
  current: HTMLMediaElement | null;
}

export interface PlaybackOptions {
  mediaId: number | null;
  holder?: MediaElementHolder;
  onEnded?: () => void;
  resumeMs?: number | null;
  playCount?: number | null;
}

export interface Playback {
  ref: (element: HTMLMediaElement | null) => void;
  asset: PlaybackAsset | null;
  pending: boolean;
  playing: boolean;
  duration: number;
  position: number;
  error: MessageValue;
  toggle: () => void;
  seek: (seconds: number) => void;
  rate: PlayerRate;
  setRate: (rate: PlayerRate) => void;
  volume: number;
  setVolume: (volume: number) => void;
  toggleMute: () => void;
  sleepRemainingMs: number | null;
  setSleep: (minutes: number | null) => void;
}

const isPlaying = (element: HTMLMediaElement) => !element.paused && !element.ended;

function sendActive(token: string, active: boolean): void {
  try {
    coreApi.playbackActive(token, active).catch(() => {});
  } catch {
    // the backend only uses this to keep the asset warm
  }
}

function sleepRemaining(now = Date.now()): number | null {
  const deadline = sleepDeadlineMs();
  return deadline === null ? null : Math.max(0, deadline - now);
}

export function usePlayback({ mediaId, holder, onEnded, resumeMs, playCount }: PlaybackOptions): Playback {
  const client = useQueryClient();
  const [element, setElement] = useState<HTMLMediaElement | null>(null);
  const [compatibleFor, setCompatibleFor] = useState<number | null>(null);
  const compatible = mediaId !== null && compatibleFor === mediaId;
  const media = useMediaAsset(mediaId, false, compatible);
  const asset = media.asset;

  const [playing, setPlaying] = useState(false);
  const [duration, setDuration] = useState(0);
  const [position, setPosition] = useState(0);
  const [ownError, setOwnError] = useState<MessageValue>(null);
  const [rate, setRateState] = useState<PlayerRate>(() => storedPlayerRate.read());
  const [volume, setVolumeState] = useState<number>(() => storedPlayerVolume.read());
  const [sleepRemainingMs, setSleepRemainingMs] = useState<number | null>(() => sleepRemaining());
  const lastAudible = useRef<number | null>(volume > 0 ? volume : null);

  // The latest inputs, read by the long-lived listeners below.
  const latest = useRef({ onEnded, resumeMs, playCount, rate, volume, compatible });
  latest.current = { onEnded, resumeMs, playCount, rate, volume, compatible };
  const logicRef = useRef<StartPositionLogic | null>(null);

  // A failed asset drops a start request for this media so it cannot fire
  // later.
  useEffect(() => {
    if (mediaId === null || media.error === null) return;
    const pending = viewStore.getState().pendingSeek;
    if (pending && pending.mediaId === mediaId) viewStore.getState().consumePendingSeek(pending);
  }, [mediaId, media.error]);

  useEffect(() => {
    setOwnError(null);
  }, [mediaId]);

  useEffect(() => {
    if (!element || !asset || mediaId === null) return;
    const token = asset.token;
    const receipt = new PlayReceipt(mediaId);
    let ended = false;

    setPlaying(false);
    setOwnError(null);
    setDuration(0);
    setPosition(0);
    if (holder) holder.current = element;
    element.src = asset.url;
    element.load();
    element.playbackRate = latest.current.rate;
    element.volume = latest.current.volume;

    const failPlayback = () => setOwnError({ key: 'player.failed' });
    const logic = new StartPositionLogic({
      element,
      mediaId,
      resumeMs: latest.current.resumeMs,
      autoplay: takeAutoplay(),
      publish: (seconds) => setPosition(seconds),
      fail: failPlayback,
    });
    logicRef.current = logic;

    const save = (final: boolean) => {
      const resume = receipt.save({
        position: element.currentTime,
        duration: element.duration,
        ended: element.ended,
        final,
      });
      if (resume !== undefined) patchMediaCaches(client, mediaId, { resume_ms: resume });
    };

    const listeners: Record<string, () => void> = {
      loadedmetadata: () => {
        setDuration(Number.isFinite(element.duration) ? element.duration : 0);
        logic.run();
      },
      durationchange: () => setDuration(Number.isFinite(element.duration) ? element.duration : 0),
      timeupdate: () => setPosition(element.currentTime),
      play: () => {
        ended = false;
        setPlaying(true);
        sendActive(token, true);
        if (receipt.start(element.currentTime)) {
          const count = latest.current.playCount;
          patchMediaCaches(client, mediaId, { play_count: (typeof count === 'number' ? count : 0) + 1 });
        }
      },
      pause: () => {
        setPlaying(false);
        sendActive(token, false);
      },
      ended: () => {
        ended = true;
        setPlaying(false);
        sendActive(token, false);
        save(true);
        if (viewStore.getState().viewerOpen) markAutoplay();
        latest.current.onEnded?.();
      },
      error: () => {
        if (asset.kind === 'video' && !latest.current.compatible) {
          setOwnError(null);
          setCompatibleFor(mediaId);
          return;
        }
        logic.markFailed();
        setOwnError({ key: 'player.unsupported' });
      },
    };
    for (const [name, listener] of Object.entries(listeners)) element.addEventListener(name, listener);
    const unsubscribe = viewStore.subscribe(() => logic.run());
    const saveTimer = setInterval(() => {
      if (isPlaying(element)) save(false);
    }, SAVE_EVERY_MS);
    const activeTimer = setInterval(() => {
      if (isPlaying(element)) sendActive(token, true);
    }, ACTIVE_EVERY_MS);
    logic.run();

    return () => {
      if (isPlaying(element) && viewStore.getState().viewerOpen) markAutoplay();
      logic.dispose();
      if (logicRef.current === logic) logicRef.current = null;
      unsubscribe();
      clearInterval(saveTimer);
      clearInterval(activeTimer);
      for (const [name, listener] of Object.entries(listeners)) element.removeEventListener(name, listener);
      if (!ended) save(true);
      sendActive(token, false);
      element.pause();
      element.removeAttribute('src');
      element.load();
      if (holder && holder.current === element) holder.current = null;
    };
  }, [element, asset, mediaId, holder, client]);

  // The shared sleep timer: every player checks it each second.
  useEffect(() => {
    const refresh = () => setSleepRemainingMs(sleepRemaining());
    const stop = onSleepChange(refresh);
    const timer = setInterval(() => {
      if (takeSleepExpiry() && element) element.pause();
      refresh();
    }, SLEEP_CHECK_MS);
    return () => {
      stop();
      clearInterval(timer);
    };
  }, [element]);

  const setRate = useCallback(
    (next: PlayerRate) => {
      const value: PlayerRate = (PLAYER_RATES as readonly number[]).includes(next) ? next : 1;
      setRateState(value);
      storedPlayerRate.write(value);
      if (element) element.playbackRate = value;
    },
    [element],
  );

  const setVolume = useCallback(
    (next: number) => {
      const value = Number.isFinite(next) ? Math.min(1, Math.max(0, next)) : 1;
      setVolumeState(value);
      if (value > 0) lastAudible.current = value;
      storedPlayerVolume.write(value);
      if (element) element.volume = value;
    },
    [element],
  );

  const toggleMute = useCallback(() => {
    setVolume(latest.current.volume > 0 ? 0 : (lastAudible.current ?? 1));
  }, [setVolume]);

  const seek = useCallback(
    (seconds: number) => {
      if (!element || !Number.isFinite(element.duration) || !Number.isFinite(seconds)) return;
      const target = Math.min(element.duration, Math.max(0, seconds));
      element.currentTime = target;
      setPosition(target);
    },
    [element],
  );

  const toggle = useCallback(() => {
    if (!element) return;
    if (element.paused || element.ended) {
      Promise.resolve()
        .then(() => element.play())
        .catch(() => setOwnError({ key: 'player.failed' }));
    } else {
      element.pause();
    }
  }, [element]);

  const setSleep = useCallback((minutes: number | null) => setSleepTimer(minutes), []);

  return {
    ref: setElement,
    asset,
    pending: media.pending,
    playing,
    duration,
    position,
    error: ownError ?? media.error,
    toggle,
    seek,
    rate,
    setRate,
    volume,
    setVolume,
    toggleMute,
    sleepRemainingMs,
    setSleep,
  };
}
