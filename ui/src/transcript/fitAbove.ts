// A pop-over that opens upwards from its anchor fits the room above it: its
// height is capped at the distance from its bottom to the top of the nearest
// box that clips it (the viewer's scrolling body, the window), so its top is
// never cut off and what is taller scrolls inside it.
import { useLayoutEffect, type RefObject } from 'react';

const SMALLEST_PX = 96;
const MARGIN_PX = 8;

const clips = (element: Element) => /auto|scroll|hidden|clip/.test(getComputedStyle(element).overflowY);

// The room above `element`'s bottom up to the clipping boxes' top, in pixels.
export function roomAbove(element: HTMLElement): number {
  let top = 0;
  for (let box = element.parentElement; box; box = box.parentElement)
    if (clips(box)) top = Math.max(top, box.getBoundingClientRect().top);
  return Math.max(SMALLEST_PX, Math.floor(element.getBoundingClientRect().bottom - top - MARGIN_PX));
}

export function useFitAbove(ref: RefObject<HTMLElement>) {
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const fit = () => {
      element.style.maxHeight = '';
      const cap = Number.parseFloat(getComputedStyle(element).maxHeight);
      const room = roomAbove(element);
      element.style.maxHeight = `${Number.isFinite(cap) ? Math.min(cap, room) : room}px`;
    };
    fit();
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [ref]);
}
