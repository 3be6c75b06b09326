// Auto-hide of the viewer's bars in Theater and Sleep mode: the top bar
// (header, cover tools, view pop-over) and the bottom bar (player controls
// and their pop-overs, transcript) hide on their own timers and show again
// on pointer activity near them or on any key.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';

export const ENABLE_HIDE_MS = 2600;
export const NEAR_HIDE_MS = 2600;
export const KEY_HIDE_MS = 3000;
export const AWAY_HIDE_MS = 700;
// The pointer within this share of the window's height from the top shows
// the top bar; below this share, the bottom bar.
export const TOP_ZONE = 0.16;
export const BOTTOM_ZONE = 0.72;

// Over these the bar stays shown without a timer.
export const TOP_CONTROLS = '.viewer-header, .cover-tools, .viewer-view-popover';
export const BOTTOM_CONTROLS = [
  '.audio-controls',
  '.video-controls',
  '.audio-modes',
  '.transcript-drawer',
  '.audio-seek',
  'input[type=range]',
  '.subtitle-settings',
  '.track-popover',
  '.player-popover',
  '.player-extra',
  '.transcript-callout',
  '.subtitle-tools',
].join(', ');

type Bar = 'top' | 'bottom';

export interface ControlsAutoHide {
  hideTop: boolean;
  hideBottom: boolean;
  onPointerMove(event: PointerEvent<HTMLElement>): void;
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onPointerLeave(): void;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

export function useControlsAutoHide(enabled: boolean): ControlsAutoHide {
  const [hidden, setHidden] = useState({ top: false, bottom: false });
  const timers = useRef<Record<Bar, ReturnType<typeof setTimeout> | undefined>>({ top: undefined, bottom: undefined });
  const on = useRef(enabled);
  on.current = enabled;

  // Shows the bar, then hides it after `ms` (never, for null).
  const schedule = useCallback((bar: Bar, ms: number | null, showFirst = true) => {
    clearTimeout(timers.current[bar]);
    timers.current[bar] = undefined;
    if (showFirst) setHidden((state) => (state[bar] ? { ...state, [bar]: false } : state));
    if (ms === null) return;
    timers.current[bar] = setTimeout(() => {
      timers.current[bar] = undefined;
      if (on.current) setHidden((state) => ({ ...state, [bar]: true }));
    }, ms);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    if (enabled) {
      schedule('top', ENABLE_HIDE_MS);
      schedule('bottom', ENABLE_HIDE_MS);
    } else {
      setHidden({ top: false, bottom: false });
    }
    return () => {
      clearTimeout(pending.top);
      clearTimeout(pending.bottom);
      pending.top = undefined;
      pending.bottom = undefined;
    };
  }, [enabled, schedule]);

  const onPointer = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      if (!on.current) return;
      const target = event.target instanceof Element ? event.target : null;
      const height = window.innerHeight || 1;
      if (target?.closest(TOP_CONTROLS)) schedule('top', null);
      else if (event.clientY <= height * TOP_ZONE) schedule('top', NEAR_HIDE_MS);
      else schedule('top', AWAY_HIDE_MS, false);
      if (target?.closest(BOTTOM_CONTROLS)) schedule('bottom', null);
      else if (event.clientY >= height * BOTTOM_ZONE) schedule('bottom', NEAR_HIDE_MS);
      else schedule('bottom', AWAY_HIDE_MS, false);
    },
    [schedule],
  );

  return {
    hideTop: enabled && hidden.top,
    hideBottom: enabled && hidden.bottom,
    onPointerMove: onPointer,
    onPointerDown: onPointer,
    onPointerLeave: () => {
      if (!on.current) return;
      schedule('top', AWAY_HIDE_MS, false);
      schedule('bottom', AWAY_HIDE_MS, false);
    },
    onKeyDown: () => {
      if (!on.current) return;
      schedule('top', KEY_HIDE_MS);
      schedule('bottom', KEY_HIDE_MS);
    },
  };
}
