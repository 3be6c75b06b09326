// When the cards of a grid ask for their pictures: at once while the grid
// rests, else once a card has stayed in the grid a moment while the grid
// scrolls slowly, or once the grid has come to rest. A card that passes
// through a fast fling never asks, so it never renders an answer nor
// releases one, and no answer changes the rows between the frames of the
// fling; the speed, not the time a card stays, tells a fling apart, since a
// slow browser's frames keep a flung card in the rows longer. Once the grid
// rests, every card in it has asked, and looks as it always does.
import { createContext, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { useMediaAsset, type MediaAssetState } from '../media/useMediaAsset';

// The grid has come to rest when it has not scrolled for this long.
export const PICTURE_REST_MS = 120;
// While it scrolls no faster than this (about three rows a second)...
export const PICTURE_SLOW_PX_PER_MS = 1;
// ...a card that has stayed this long asks.
export const PICTURE_DWELL_MS = 250;

export interface PictureGate {
  // Whether a card mounting now may ask at once.
  resting(): boolean;
  // Calls `open` once, when a card mounted now may ask; the answer stops
  // the wait.
  wait(open: () => void): () => void;
  // The grid scrolled to `offset` (px from its top).
  scrolled(offset: number): void;
  // Stops the timer; nothing waiting is opened.
  close(): void;
}

interface Waiting {
  open: () => void;
  since: number;
}

export function createPictureGate(now: () => number = () => performance.now()): PictureGate {
  let lastScroll = -Infinity;
  let lastOffset = 0;
  // The speed between the last two scroll events, px/ms.
  let speed = 0;
  const waiting = new Set<Waiting>();
  let timer: ReturnType<typeof setTimeout> | undefined;

  const slow = () => speed <= PICTURE_SLOW_PX_PER_MS;
  // One timer for all waiting cards, due at the first moment one of them
  // may ask: the rest after the last scroll, or while the grid is slow the
  // first card's dwell. A scroll that slows the grid down looks again.
  const schedule = () => {
    if (timer !== undefined || waiting.size === 0) return;
    let due = lastScroll + PICTURE_REST_MS;
    if (slow()) for (const card of waiting) due = Math.min(due, card.since + PICTURE_DWELL_MS);
    timer = setTimeout(fire, Math.max(0, due - now()));
  };
  const fire = () => {
    timer = undefined;
    const at = now();
    const rest = at - lastScroll >= PICTURE_REST_MS;
    // Every card opened here renders in the same pass.
    for (const card of waiting) {
      if (!rest && !(slow() && at - card.since >= PICTURE_DWELL_MS)) continue;
      waiting.delete(card);
      card.open();
    }
    schedule();
  };

  return {
    resting: () => now() - lastScroll >= PICTURE_REST_MS,
    wait(open) {
      const card = { open, since: now() };
      waiting.add(card);
      schedule();
      return () => {
        waiting.delete(card);
      };
    },
    scrolled(offset) {
      const at = now();
      const wasFast = !slow();
      speed = Math.abs(offset - lastOffset) / Math.max(1, at - lastScroll);
      lastScroll = at;
      lastOffset = offset;
      if (wasFast && slow() && timer !== undefined) {
        clearTimeout(timer);
        timer = undefined;
      }
      schedule();
    },
    close() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      waiting.clear();
    },
  };
}

// Outside a grid a card asks at once.
const ALWAYS_OPEN: PictureGate = {
  resting: () => true,
  wait: (open) => {
    open();
    return () => {};
  },
  scrolled: () => {},
  close: () => {},
};

export const PictureGateContext = createContext<PictureGate>(ALWAYS_OPEN);

// A grid's gate, fed by the scroll events of its scroll area. The gate
// hears a scroll before the row virtualiser does (a capturing listener on
// the scroll area runs before its other listeners), so the cards that the
// virtualiser's render of that scroll mounts already wait. The listener is
// added once the commit is done: a component below the scroll area, mounted
// in the same commit, runs its layout effects before the area's ref is set,
// and a gate that never heard a scroll would let every card ask at once.
export function useGridPictureGate(scrollRef: { readonly current: HTMLElement | null }): PictureGate {
  const [gate] = useState(() => createPictureGate());
  useEffect(() => {
    const element = scrollRef.current;
    const onScroll = () => gate.scrolled(element!.scrollTop);
    element?.addEventListener('scroll', onScroll, { capture: true, passive: true });
    return () => {
      element?.removeEventListener('scroll', onScroll, { capture: true });
      gate.close();
    };
  }, [gate, scrollRef]);
  return gate;
}

export interface CardPicture extends MediaAssetState {
  // Whether the card has asked (or may ask) for its picture. Until then it
  // draws its picture box without the placeholder icon: during a fast fling
  // painting that icon on every new card takes much of a WebKitGTK frame,
  // and nobody sees it on a card flying past.
  asked: boolean;
}

// A card's thumbnail of `mediaId`, asked for once the grid's gate lets the
// card ask. `owner` names what the card shows (by default the item): a card
// handed on to another owner, as a grid hands its cards on while rows
// leave and enter, waits again like a card mounting then.
export function useCardPicture(mediaId: number | null, owner: unknown = mediaId): CardPicture {
  const gate = useContext(PictureGateContext);
  // The card's coming to this owner, and whether the gate let it ask then;
  // an opening answers one coming only, never a later one to the same owner.
  const came = useRef<{ owner: unknown; resting: boolean } | null>(null);
  if (came.current === null || came.current.owner !== owner) came.current = { owner, resting: gate.resting() };
  const coming = came.current;
  const [opened, setOpened] = useState<object | null>(null);
  const asked = coming.resting || opened === coming;
  useEffect(() => {
    if (asked) return;
    return gate.wait(() => setOpened(coming));
  }, [gate, asked, coming]);
  const picture = useMediaAsset(asked ? mediaId : null, true);
  return useMemo(() => ({ ...picture, asked }), [picture, asked]);
}
