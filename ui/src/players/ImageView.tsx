// An image item in the viewer: fitted to the stage, zoomable from half to
// four times the fitted size, scrolling when zoomed past the stage.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../i18n';
import { useMediaAsset } from '../media/useMediaAsset';
import { Icon } from '../icons';

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 0.25;

interface Size {
  width: number;
  height: number;
}

// The drawn size: the natural size scaled by the smaller of the two fits
// and the zoom, at least one pixel each way.
export function fittedSize(natural: Size, stage: Size, zoom: number): Size {
  const k = Math.min(stage.width / natural.width, stage.height / natural.height);
  const scale = Number.isFinite(k) ? k * zoom : zoom;
  return { width: Math.max(1, natural.width * scale), height: Math.max(1, natural.height * scale) };
}

export interface ImageViewProps {
  mediaId: number;
  title: string;
}

export function ImageView({ mediaId, title }: ImageViewProps) {
  const { t, msg } = useI18n();
  const media = useMediaAsset(mediaId);
  const stageRef = useRef<HTMLDivElement | null>(null);
  const [zoom, setZoom] = useState(1);
  const [natural, setNatural] = useState<Size>({ width: 1, height: 1 });
  const [stage, setStage] = useState<Size>({ width: 800, height: 500 });
  const [broken, setBroken] = useState(false);

  useEffect(() => {
    setZoom(1);
    setBroken(false);
  }, [mediaId]);

  useEffect(() => {
    const element = stageRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth > 0 && element.clientHeight > 0) {
        setStage({ width: element.clientWidth, height: element.clientHeight });
      }
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const drawn = fittedSize(natural, stage, zoom);
  const asset = media.id === mediaId ? media.asset : null;
  let body;
  if (broken) body = <p className="image-note">{t('image.cannotShow')}</p>;
  else if (media.error) body = <p className="image-note" role="alert">{msg(media.error)}</p>;
  else if (!asset) body = <p className="image-note">{t('image.loading')}</p>;
  else
    body = (
      <div
        className="image-plane"
        style={{ minWidth: `${stage.width}px`, minHeight: `${stage.height}px`, width: `${drawn.width}px`, height: `${drawn.height}px` }}
      >
        <img
          src={asset.url}
          alt={title}
          width={drawn.width}
          height={drawn.height}
          onLoad={(event) => {
            const image = event.currentTarget;
            if (image.naturalWidth > 0 && image.naturalHeight > 0) {
              setNatural({ width: image.naturalWidth, height: image.naturalHeight });
            }
          }}
          onError={() => setBroken(true)}
        />
      </div>
    );

  return (
    <div className="image-view">
      <div className="image-stage" ref={stageRef}>
        {body}
      </div>
      <div className="image-tools">
        <button
          type="button"
          aria-label={t('image.zoomOut')}
          disabled={zoom <= ZOOM_MIN}
          onClick={() => setZoom((z) => Math.max(ZOOM_MIN, z - ZOOM_STEP))}
        >
          <Icon name="minus" />
        </button>
        <button type="button" aria-label={t('image.fit')} onClick={() => setZoom(1)}>
          {Math.round(zoom * 100)} %
        </button>
        <button
          type="button"
          aria-label={t('image.zoomIn')}
          disabled={zoom >= ZOOM_MAX}
          onClick={() => setZoom((z) => Math.min(ZOOM_MAX, z + ZOOM_STEP))}
        >
          <Icon name="plus" />
        </button>
      </div>
    </div>
  );
}
