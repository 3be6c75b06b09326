// The cover's size in Theater and Sleep mode: fitted below the player's
// controls and the caption room, never above twice its natural size.
import type { CoverArt } from '../storage/keys';

export const CONTROLS_ROOM_PX = 124;
export const CAPTION_ROOM_PX = 170;
export const CAPTION_ROOM_SHARE = 0.22;
export const MARGIN_SHARE = 0.02;
export const MIN_HEIGHT_PX = 80;
export const MAX_SCALE = 2;

export const FILL_ART: Readonly<CoverArt> = { fit: 'cover', zoom: 1, x: 50, y: 50 };
export const ZOOM_STEP = 1.2;
export const WHEEL_STEP = 1.1;

export interface Size {
  width: number;
  height: number;
}

export function coverSize(
  natural: Size,
  box: Size,
  fit: CoverArt['fit'],
  captions: boolean,
  windowHeight: number,
): Size {
  const contain = fit === 'contain';
  let room = CONTROLS_ROOM_PX;
  if (contain && captions) room += Math.max(CAPTION_ROOM_PX, CAPTION_ROOM_SHARE * windowHeight);
  const margin = contain ? 2 * MARGIN_SHARE * box.height : 0;
  const height = Math.max(MIN_HEIGHT_PX, box.height - room - margin);
  const scale = Math.min(height / natural.height, box.width / natural.width, MAX_SCALE);
  return { width: natural.width * scale, height: natural.height * scale };
}

export const clampZoom = (zoom: number) => Math.min(3, Math.max(1, zoom));
export const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

// The zoom origin after a drag of (dx, dy) pixels over a box of `box`.
export function panned(art: CoverArt, dx: number, dy: number, box: Size): CoverArt {
  return {
    ...art,
    x: clampPercent(art.x - ((dx / Math.max(1, box.width)) * 100) / art.zoom),
    y: clampPercent(art.y - ((dy / Math.max(1, box.height)) * 100) / art.zoom),
  };
}
