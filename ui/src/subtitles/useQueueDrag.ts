// Reordering the queue's movable rows by dragging a row's handle: a
// primary-button press starts it; while the pointer moves, the list scrolls
// near its edges and the row's place is the number of other movable rows
// whose middle lies above the pointer. Releasing commits a changed order; a
// cancelled pointer drops the drag.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import type { QueueRow } from './queue';

// Dragging within EDGE_PX of the list's top or bottom scrolls it by
// EDGE_STEP_PX per pointer move.
export const EDGE_PX = 24;
export const EDGE_STEP_PX = 14;

export interface QueueDrag {
  key: string;
  start: string[];
  order: string[];
  pointerId: number;
}

export function useQueueDrag(
  listRef: RefObject<HTMLElement>,
  movableKeys: string[],
  allowed: boolean,
  commit: (order: string[]) => void,
) {
  const [drag, setDrag] = useState<QueueDrag | null>(null);
  const commitRef = useRef(commit);
  commitRef.current = commit;

  const startDrag = (row: QueueRow, event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || !row.movable || !allowed) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDrag({ key: row.key, start: movableKeys, order: movableKeys, pointerId: event.pointerId });
  };

  useEffect(() => {
    if (!drag) return;
    const onMove = (event: PointerEvent) => {
      const list = listRef.current;
      if (event.pointerId !== drag.pointerId || !list) return;
      const box = list.getBoundingClientRect();
      if (event.clientY < box.top + EDGE_PX) list.scrollTop -= EDGE_STEP_PX;
      else if (event.clientY > box.bottom - EDGE_PX) list.scrollTop += EDGE_STEP_PX;
      const others = drag.order.filter((key) => key !== drag.key);
      let place = 0;
      for (const key of others) {
        const rect = list.querySelector<HTMLElement>(`[data-row-key="${key}"]`)?.getBoundingClientRect();
        if (rect && rect.top + rect.height / 2 < event.clientY) place += 1;
      }
      const order = [...others];
      order.splice(place, 0, drag.key);
      if (order.join() !== drag.order.join()) setDrag({ ...drag, order });
    };
    const onUp = (event: PointerEvent) => {
      if (event.pointerId !== drag.pointerId) return;
      setDrag(null);
      if (drag.order.join() !== drag.start.join()) commitRef.current(drag.order);
    };
    const onCancel = (event: PointerEvent) => {
      if (event.pointerId === drag.pointerId) setDrag(null);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
    };
  }, [drag, listRef]);

  return { drag, startDrag };
}
