// The storyboard sprite of a video: asked for when the item changes, held
// while the item stays, released when it changes or the view goes away.
// An answer that comes back for an item already left is released at once.
import { useEffect, useState } from 'react';
import { coreApi } from '../ipc/api';
import { releaseAsset } from '../media/useMediaAsset';

export interface SpriteMeta {
  columns: number;
  rows: number;
  cell_width: number;
  cell_height: number;
  count: number;
  step_ms: number;
}

export interface Sprite {
  asset: { token: string; url: string };
  meta: SpriteMeta;
}

function asSprite(value: unknown): Sprite | null {
  if (!value || typeof value !== 'object') return null;
  const { asset, meta } = value as Partial<Sprite>;
  if (!asset || typeof asset.token !== 'string' || typeof asset.url !== 'string' || !meta) return null;
  const numbers = [meta.columns, meta.rows, meta.cell_width, meta.cell_height, meta.count, meta.step_ms];
  if (!numbers.every((n) => typeof n === 'number' && Number.isFinite(n))) return null;
  if (meta.count < 1 || meta.columns < 1) return null;
  return { asset, meta };
}

export function useSprite(mediaId: number | null, wanted = true): Sprite | null {
  const [held, setHeld] = useState<{ id: number; sprite: Sprite } | null>(null);

  useEffect(() => {
    setHeld(null);
    if (mediaId === null || !wanted) return;
    let current = true;
    let token: string | null = null;
    coreApi
      .spriteInfo(mediaId)
      .then((answer) => {
        const sprite = asSprite(answer);
        const answerToken = (answer as { asset?: { token?: unknown } } | null)?.asset?.token;
        if (!current) {
          if (typeof answerToken === 'string' && answerToken !== '') releaseAsset(answerToken);
          return;
        }
        if (!sprite) {
          if (typeof answerToken === 'string' && answerToken !== '') releaseAsset(answerToken);
          return;
        }
        token = sprite.asset.token;
        setHeld({ id: mediaId, sprite });
      })
      .catch(() => {
        // without a sprite the seek bar simply shows no frame preview
      });
    return () => {
      current = false;
      if (token !== null) releaseAsset(token);
    };
  }, [mediaId, wanted]);

  return held !== null && held.id === mediaId ? held.sprite : null;
}
