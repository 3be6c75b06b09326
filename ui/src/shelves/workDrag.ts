// Dragging work cards onto a shelf with the pointer. A press becomes a drag
// after the pointer moved more than DRAG_START_PX; the release drops the
// works on the shelf under the pointer. Only one drag exists at a time.
import type { QueryClient } from '@tanstack/react-query';
import type { PointerEvent as ReactPointerEvent } from 'react';
import { pickStore } from '../stores';
import { putWorks } from './actions';
import { SHELF_ID_ATTR, shelfDropState } from './editState';

export const DRAG_START_PX = 6;
export const GHOST_OFFSET_PX = 14;
export const AUTOSCROLL_EDGE_PX = 36;
export const AUTOSCROLL_STEP_PX = 16;
// The works grid marks its scroll container with this attribute.
export const WORKS_SCROLL_ATTR = 'data-works-scroll';

// Looks while dragging: on the dragged card and on the page.
export const DRAGGING_CARD_CLASS = 'is-dragging';
export const DRAGGING_PAGE_CLASS = 'works-dragging';

interface DragSession {
  state: 'press' | 'drag' | 'aborted';
  client: QueryClient;
  pointerId: number;
  startX: number;
  startY: number;
  x: number;
  y: number;
  card: HTMLElement | null;
  workId: number;
  title: string;
  works: number[];
  ghost: HTMLElement | null;
  frame: number | null;
  detach: () => void;
}

let session: DragSession | null = null;

function shelfAt(x: number, y: number): number | null {
  const element = document.elementFromPoint(x, y);
  const shelf = element?.closest(`[${SHELF_ID_ATTR}]`);
  if (!shelf) return null;
  const id = Number(shelf.getAttribute(SHELF_ID_ATTR));
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

function updateTarget(drag: DragSession): void {
  shelfDropState.getState().setOver(shelfAt(drag.x, drag.y));
}

function placeGhost(drag: DragSession): void {
  if (!drag.ghost) return;
  drag.ghost.style.left = `${drag.x + GHOST_OFFSET_PX}px`;
  drag.ghost.style.top = `${drag.y + GHOST_OFFSET_PX}px`;
}

function makeGhost(title: string, count: number): HTMLElement {
  const ghost = document.createElement('div');
  ghost.className = 'work-drag-ghost';
  ghost.setAttribute('aria-hidden', 'true');
  Object.assign(ghost.style, { position: 'fixed', pointerEvents: 'none', zIndex: '2000' });
  const name = document.createElement('span');
  name.className = 'work-drag-title';
  name.textContent = title;
  ghost.append(name);
  if (count > 1) {
    const badge = document.createElement('span');
    badge.className = 'work-drag-count';
    badge.textContent = String(count);
    ghost.append(badge);
  }
  document.body.append(ghost);
  return ghost;
}

// The direction the grid scrolls with the pointer at (x, y): -1 near its
// top, 1 near its bottom, 0 elsewhere.
function scrollDirection(scroller: HTMLElement, x: number, y: number): number {
  const rect = scroller.getBoundingClientRect();
  if (x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) return 0;
  if (y < rect.top + AUTOSCROLL_EDGE_PX) return -1;
  if (y > rect.bottom - AUTOSCROLL_EDGE_PX) return 1;
  return 0;
}

function scroller(drag: DragSession): HTMLElement | null {
  return (
    drag.card?.closest<HTMLElement>(`[${WORKS_SCROLL_ATTR}]`) ??
    document.querySelector<HTMLElement>(`[${WORKS_SCROLL_ATTR}]`)
  );
}

// Scrolls one step per frame while the pointer stays near an edge and the
// position still changes.
function autoscroll(drag: DragSession): void {
  if (drag.frame !== null) return;
  const step = () => {
    drag.frame = null;
    if (session !== drag || drag.state !== 'drag') return;
    const grid = scroller(drag);
    if (!grid) return;
    const direction = scrollDirection(grid, drag.x, drag.y);
    if (direction === 0) return;
    const before = grid.scrollTop;
    grid.scrollTop = before + direction * AUTOSCROLL_STEP_PX;
    if (grid.scrollTop === before) return;
    updateTarget(drag);
    drag.frame = requestAnimationFrame(step);
  };
  drag.frame = requestAnimationFrame(step);
}

// Removes what the drag put on the page; the session itself stays until
// `finish`.
function clearLooks(drag: DragSession): void {
  if (drag.frame !== null) cancelAnimationFrame(drag.frame);
  drag.frame = null;
  drag.ghost?.remove();
  drag.ghost = null;
  drag.card?.classList.remove(DRAGGING_CARD_CLASS);
  document.documentElement.classList.remove(DRAGGING_PAGE_CLASS);
  shelfDropState.getState().setOver(null);
  if (drag.card?.hasPointerCapture?.(drag.pointerId)) {
    try {
      drag.card.releasePointerCapture(drag.pointerId);
    } catch {
      // the pointer is gone already
    }
  }
}

function finish(drag: DragSession): void {
  clearLooks(drag);
  drag.detach();
  if (session === drag) session = null;
}

// The click that follows a drag's release would open the card: swallow it
// once. A new press or a key press first means no such click comes.
function swallowNextClick(): void {
  const swallow = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    stop();
  };
  const stop = () => {
    window.removeEventListener('click', swallow, true);
    window.removeEventListener('pointerdown', stop, true);
    window.removeEventListener('keydown', stop, true);
  };
  window.addEventListener('click', swallow, true);
  window.addEventListener('pointerdown', stop, true);
  window.addEventListener('keydown', stop, true);
}

function beginDrag(drag: DragSession): void {
  drag.state = 'drag';
  const picks = pickStore.getState().ids;
  drag.works = picks.includes(drag.workId) ? [...picks] : [drag.workId];
  if (drag.card) {
    try {
      drag.card.setPointerCapture(drag.pointerId);
    } catch {
      // capture is a comfort: the window listeners see the moves anyway
    }
    drag.card.classList.add(DRAGGING_CARD_CLASS);
  }
  document.documentElement.classList.add(DRAGGING_PAGE_CLASS);
  window.getSelection()?.removeAllRanges();
  drag.ghost = makeGhost(drag.title, drag.works.length);
  placeGhost(drag);
  updateTarget(drag);
}

// Ends any drag in progress without a drop.
export function cancelWorkDrag(): void {
  if (session) finish(session);
}

export function isDraggingWorks(): boolean {
  return session?.state === 'drag';
}

export function startWorkDrag(
  client: QueryClient,
  event: PointerEvent | ReactPointerEvent<Element>,
  workId: number,
  title: string,
): void {
  const native: PointerEvent = 'nativeEvent' in event ? event.nativeEvent : event;
  if (native.button !== 0 || !native.isPrimary || native.pointerType === 'touch') return;
  if (native.ctrlKey || native.metaKey || native.shiftKey || native.altKey) return;
  if (!document.querySelector(`[${SHELF_ID_ATTR}]`)) return;
  cancelWorkDrag();

  const card = event.currentTarget instanceof HTMLElement ? event.currentTarget : null;
  const drag: DragSession = {
    state: 'press',
    client,
    pointerId: native.pointerId,
    startX: native.clientX,
    startY: native.clientY,
    x: native.clientX,
    y: native.clientY,
    card,
    workId,
    title,
    works: [],
    ghost: null,
    frame: null,
    detach: () => {},
  };

  const onMove = (move: PointerEvent) => {
    if (move.pointerId !== drag.pointerId || drag.state === 'aborted') return;
    if ((move.buttons & 1) === 0) {
      // The button was let go where we could not see it: no drop.
      finish(drag);
      return;
    }
    drag.x = move.clientX;
    drag.y = move.clientY;
    if (drag.state === 'press') {
      if (Math.hypot(drag.x - drag.startX, drag.y - drag.startY) <= DRAG_START_PX) return;
      beginDrag(drag);
    } else {
      placeGhost(drag);
      updateTarget(drag);
    }
    move.preventDefault();
    autoscroll(drag);
  };

  const onUp = (up: PointerEvent) => {
    if (up.pointerId !== drag.pointerId) return;
    if (drag.state === 'press') {
      // A mere press: the card's own click goes ahead.
      finish(drag);
      return;
    }
    if (drag.state === 'aborted') {
      finish(drag);
      swallowNextClick();
      return;
    }
    drag.x = up.clientX;
    drag.y = up.clientY;
    const target = shelfAt(drag.x, drag.y);
    const works = drag.works;
    finish(drag);
    swallowNextClick();
    if (target !== null && works.length > 0) void putWorks(drag.client, works, target);
  };

  const onCancel = (cancel: PointerEvent) => {
    if (cancel.pointerId === drag.pointerId) finish(drag);
  };

  const onKey = (key: KeyboardEvent) => {
    if (key.key !== 'Escape' || drag.state !== 'drag') return;
    key.preventDefault();
    key.stopPropagation();
    // The ghost and looks go now; the release that follows does nothing.
    drag.state = 'aborted';
    clearLooks(drag);
  };

  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
  window.addEventListener('pointercancel', onCancel);
  window.addEventListener('keydown', onKey, true);
  drag.detach = () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', onCancel);
    window.removeEventListener('keydown', onKey, true);
  };
  session = drag;
}
