// Keeps the current caption in step with the playing element. The result
// changes only when the current cue or the followed sentence changes, so
// the captions re-render a few times a sentence, not every frame.
import { useEffect, useMemo, useState } from 'react';
import type { MediaElementHolder } from '../playback';
import { displayCues, lastAtOrBefore, type DisplayCue, type TranscriptSentence } from './timeline';

export const ELEMENT_CHECK_MS = 500;

export interface CaptionClock {
  cue: DisplayCue | null;
  cueIndex: number;
  followIndex: number;
}

export const NO_CAPTION: CaptionClock = { cue: null, cueIndex: -1, followIndex: -1 };

const ELEMENT_EVENTS = [
  'play', 'playing', 'pause', 'ended', 'seeking', 'seeked', 'timeupdate', 'ratechange', 'loadedmetadata', 'emptied',
] as const;

// The caption at position `p` (ms, offset already taken off).
export function captionAt(cues: readonly DisplayCue[], sentences: readonly TranscriptSentence[], p: number): CaptionClock {
  const at = lastAtOrBefore(cues, (cue) => cue.display_start_ms, p);
  const cueIndex = at >= 0 && p < cues[at].display_end_ms ? at : -1;
  return {
    cue: cueIndex >= 0 ? cues[cueIndex] : null,
    cueIndex,
    followIndex: lastAtOrBefore(sentences, (sentence) => sentence.start_ms, p),
  };
}

type VideoFrames = HTMLVideoElement & {
  requestVideoFrameCallback?: (callback: () => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

export function useCaptionClock(
  holder: MediaElementHolder,
  sentences: readonly TranscriptSentence[],
  offsetMs: number,
): CaptionClock {
  const cues = useMemo(() => displayCues(sentences), [sentences]);
  const [clock, setClock] = useState<CaptionClock>(NO_CAPTION);

  useEffect(() => {
    let element: HTMLMediaElement | null = null;
    let cancelFrame: (() => void) | null = null;

    const read = () => {
      const next = element ? captionAt(cues, sentences, element.currentTime * 1000 - offsetMs) : NO_CAPTION;
      setClock((previous) =>
        previous.cueIndex === next.cueIndex && previous.followIndex === next.followIndex && previous.cue === next.cue
          ? previous
          : next,
      );
    };
    const stopFrames = () => {
      cancelFrame?.();
      cancelFrame = null;
    };
    const tick = () => {
      cancelFrame = null;
      read();
      schedule();
    };
    const schedule = () => {
      if (cancelFrame || !element || element.paused || element.ended) return;
      const video = element as VideoFrames;
      if (video.tagName === 'VIDEO' && video.videoWidth > 0 && typeof video.requestVideoFrameCallback === 'function') {
        const handle = video.requestVideoFrameCallback(tick);
        cancelFrame = () => video.cancelVideoFrameCallback?.(handle);
      } else if (typeof requestAnimationFrame === 'function') {
        const handle = requestAnimationFrame(tick);
        cancelFrame = () => cancelAnimationFrame(handle);
      }
    };
    const onEvent = () => {
      read();
      schedule();
    };
    const detach = () => {
      stopFrames();
      for (const name of ELEMENT_EVENTS) element?.removeEventListener(name, onEvent);
      element = null;
    };
    const attach = (next: HTMLMediaElement | null) => {
      detach();
      element = next;
      for (const name of ELEMENT_EVENTS) element?.addEventListener(name, onEvent);
      onEvent();
    };

    attach(holder.current);
    const check = setInterval(() => {
      if (holder.current !== element) attach(holder.current);
    }, ELEMENT_CHECK_MS);
    return () => {
      clearInterval(check);
      detach();
    };
  }, [holder, cues, sentences, offsetMs]);

  return clock;
}
