// The storyboard of a video card: a sheet of frames asked for when the
// pointer first enters the card, held while the card exists, and shown
// frame by frame as the pointer moves across it.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type PointerEvent } from 'react';
import { coreApi } from '../ipc/api';
import { releaseAsset } from '../media/useMediaAsset';

export interface SpriteMeta {
  columns: number;
  rows: number;
  cell_width: number;
  cell_height: number;
  count: number;
}

export interface Sprite {
  token: string;
  url: string;
  meta: SpriteMeta;
}

export function readSprite(value: unknown): Sprite | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as { asset?: { token?: unknown; url?: unknown }; meta?: Record<string, unknown> };
  const token = raw.asset?.token;
  const url = raw.asset?.url;
  const meta = raw.meta;
  if (typeof token !== 'string' || typeof url !== 'string' || !meta) return null;
  const field = (name: string) => (typeof meta[name] === 'number' ? (meta[name] as number) : 0);
  return {
    token,
    url,
    meta: {
      columns: field('columns'),
      rows: field('rows'),
      cell_width: field('cell_width'),
      cell_height: field('cell_height'),
      count: field('count'),
    },
  };
}

// The frame for the pointer at `fraction` of the card's width, and where
// the sheet stands so that frame fills the layer.
export function spriteFrame(fraction: number, meta: SpriteMeta): { frame: number; style: CSSProperties } {
  const f = Math.min(0.999, Math.max(0, Number.isFinite(fraction) ? fraction : 0));
  const frame = Math.min(meta.count - 1, Math.max(0, Math.floor(f * meta.count)));
  const columns = Math.max(1, meta.columns);
  return {
    frame,
    style: {
      backgroundPosition: `${-(frame % columns) * meta.cell_width}px ${-Math.floor(frame / columns) * meta.cell_height}px`,
      backgroundSize: `${columns * meta.cell_width}px ${meta.rows * meta.cell_height}px`,
    },
  };
}

export interface SpriteHover {
  // The storyboard layer's style while the pointer is over the card.
  layer: CSSProperties | null;
  frame: number | null;
  handlers: {
    onPointerEnter(event: PointerEvent<HTMLElement>): void;
    onPointerMove(event: PointerEvent<HTMLElement>): void;
    onPointerLeave(): void;
  };
}

export function useSpriteHover(mediaId: number, enabled: boolean): SpriteHover {
  const [sprite, setSprite] = useState<Sprite | null>(null);
  const [over, setOver] = useState(false);
  const [fraction, setFraction] = useState(0);
  const inside = useRef(false);
  const mounted = useRef(true);
  const asking = useRef(false);
  const held = useRef<Sprite | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      const token = held.current?.token;
      held.current = null;
      if (token) releaseAsset(token);
    };
  }, []);

  const place = (event: PointerEvent<HTMLElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    setFraction(rect.width > 0 ? (event.clientX - rect.left) / rect.width : 0);
  };

  const onPointerEnter = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      if (!enabled) return;
      inside.current = true;
      setOver(true);
      place(event);
      if (held.current || asking.current) return;
      asking.current = true;
      let request: Promise<unknown>;
      try {
        request = coreApi.spriteInfo(mediaId);
      } catch (error) {
        request = Promise.reject(error);
      }
      request.then(
        (answer) => {
          asking.current = false;
          const got = readSprite(answer);
          if (!got) return;
          // Nobody looks at it any more: give it back at once and ask
          // again on the next entry.
          if (!inside.current || !mounted.current) {
            releaseAsset(got.token);
            return;
          }
          held.current = got;
          setSprite(got);
        },
        () => {
          asking.current = false;
        },
      );
    },
    [enabled, mediaId],
  );

  const onPointerMove = useCallback(
    (event: PointerEvent<HTMLElement>) => {
      if (enabled && inside.current) place(event);
    },
    [enabled],
  );

  const onPointerLeave = useCallback(() => {
    inside.current = false;
    setOver(false);
    setFraction(0);
  }, []);

  const shown = over && sprite !== null && sprite.meta.count > 0;
  const frame = shown ? spriteFrame(fraction, sprite.meta) : null;
  return {
    layer: frame && sprite ? { ...frame.style, backgroundImage: `url("${sprite.url}")` } : null,
    frame: frame ? frame.frame : null,
    handlers: { onPointerEnter, onPointerMove, onPointerLeave },
  };
}
