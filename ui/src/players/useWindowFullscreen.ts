// The main window's full-screen state as a player shows it: read at start
// and after each resize of the page (the window shell resizes the web view
// when the window enters or leaves full screen), switched through the shell,
// and left when the player goes away.
import { useCallback, useEffect, useRef, useState } from 'react';
import { windowApi } from '../ipc/window';

export interface WindowFullscreen {
  on: boolean;
  toggle: () => void;
}

export function useWindowFullscreen(): WindowFullscreen {
  const [on, setOn] = useState(false);
  const known = useRef(false);
  // Answers of reads started before a later read or a switch are dropped.
  const generation = useRef(0);

  const read = useCallback(() => {
    const asked = ++generation.current;
    windowApi.isFullscreen().then(
      (value) => {
        if (asked !== generation.current) return;
        known.current = value === true;
        setOn(known.current);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    let mounted = true;
    read();
    const onResize = () => mounted && read();
    window.addEventListener('resize', onResize);
    return () => {
      mounted = false;
      generation.current += 1;
      window.removeEventListener('resize', onResize);
      if (known.current) void windowApi.setFullscreen(false).catch(() => {});
    };
  }, [read]);

  // The switch goes from the window's own state, read just before: the
  // shown one can lag it, since the resize that announces a change may be
  // read before the window manager's grant lands. Until that read answers,
  // the player shows the switch it guesses.
  const toggle = useCallback(() => {
    const guess = !known.current;
    generation.current += 1;
    known.current = guess;
    setOn(guess);
    windowApi
      .isFullscreen()
      .then(
        (value) => value !== true,
        () => guess,
      )
      .then((wanted) => {
        known.current = wanted;
        setOn(wanted);
        return windowApi.setFullscreen(wanted);
      })
      .then(read, read);
  }, [read]);

  return { on, toggle };
}
