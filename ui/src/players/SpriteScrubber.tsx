// The seek area of the video player: while the pointer hovers it, the frame
// at the hovered time is cut from the item's storyboard sprite and shown
// above the bar with the time.
import { useState, type ReactNode } from 'react';
import { formatDuration } from '../text';
import { useSprite, type SpriteMeta } from './useSprite';

// The tile shown for a hover time: the last one past the end, the first at 0.
export function spriteTile(meta: SpriteMeta, hoverMs: number): number {
  const step = meta.step_ms > 0 ? meta.step_ms : 1;
  return Math.min(meta.count - 1, Math.max(0, Math.floor(hoverMs / step)));
}

// The sprite sheet's size and the offset that shows tile `tile`.
export function tileStyle(meta: SpriteMeta, tile: number) {
  const columns = Math.max(1, meta.columns);
  return {
    backgroundSize: `${columns * meta.cell_width}px ${meta.rows * meta.cell_height}px`,
    backgroundPosition: `${-(tile % columns) * meta.cell_width}px ${-Math.floor(tile / columns) * meta.cell_height}px`,
  };
}

export interface SpriteScrubberProps {
  mediaId: number;
  hasSprite: boolean;
  duration: number;
  children: ReactNode;
}

export function SpriteScrubber({ mediaId, hasSprite, duration, children }: SpriteScrubberProps) {
  const sprite = useSprite(mediaId, hasSprite);
  const [fraction, setFraction] = useState<number | null>(null);

  const hoverMs = fraction === null ? null : fraction * duration * 1000;
  const preview = sprite && hoverMs !== null && duration > 0 ? sprite : null;

  return (
    <div
      className="sprite-scrubber"
      onPointerMove={(event) => {
        const box = event.currentTarget.getBoundingClientRect();
        const f = box.width > 0 ? (event.clientX - box.left) / box.width : 0;
        setFraction(Math.min(1, Math.max(0, f)));
      }}
      onPointerLeave={() => setFraction(null)}
    >
      {preview && hoverMs !== null && fraction !== null ? (
        <div className="sprite-preview" style={{ left: `${fraction * 100}%` }}>
          <div
            className="sprite-frame"
            style={{
              width: `${preview.meta.cell_width}px`,
              height: `${preview.meta.cell_height}px`,
              backgroundImage: `url("${preview.asset.url}")`,
              ...tileStyle(preview.meta, spriteTile(preview.meta, hoverMs)),
            }}
          />
          <span className="sprite-time">{formatDuration(hoverMs)}</span>
        </div>
      ) : null}
      {children}
    </div>
  );
}
