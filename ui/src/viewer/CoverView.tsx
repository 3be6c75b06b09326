// The cover of an open work. Outside Standard mode it is fitted below the
// controls and the caption room and scaled around its stored zoom origin;
// in Theater mode it pans by dragging and zooms with the wheel and the
// cover tools, and every change is kept per work. A double-click outside
// Standard mode switches the window's full screen.
import { useEffect, useRef, useState, type PointerEvent, type WheelEvent } from 'react';
import { useI18n } from '../i18n';
import { useMediaAsset } from '../media/useMediaAsset';
import { DEFAULT_COVER_ART, storedCoverArt, type CoverArt, type ViewerMode } from '../storage/keys';
import { clampZoom, coverSize, FILL_ART, panned, WHEEL_STEP, ZOOM_STEP, type Size } from './coverFraming';
import { Icon } from '../icons';

export interface CoverViewProps {
  workId: number;
  coverId: number | null;
  mode: ViewerMode;
  captionRoom: boolean;
  onToggleFullscreen(): void;
}

export function CoverView({ workId, coverId, mode, captionRoom, onToggleFullscreen }: CoverViewProps) {
  const { t } = useI18n();
  const cover = useMediaAsset(coverId);
  const [art, setArt] = useState<CoverArt>(() => storedCoverArt.read(workId));
  const [natural, setNatural] = useState<Size | null>(null);
  const [box, setBox] = useState<Size | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const drag = useRef<{ x: number; y: number; art: CoverArt } | null>(null);
  const framed = mode !== 'standard';
  const theater = mode === 'theater';

  useEffect(() => setArt(storedCoverArt.read(workId)), [workId]);

  useEffect(() => {
    const element = boxRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setBox({ width: element.clientWidth, height: element.clientHeight }));
    observer.observe(element);
    return () => observer.disconnect();
  }, [cover.asset]);

  const keep = (next: CoverArt) => {
    setArt(next);
    storedCoverArt.write(workId, next);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!theater || event.button !== 0) return;
    drag.current = { x: event.clientX, y: event.clientY, art };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start || !box) return;
    setArt(panned(start.art, event.clientX - start.x, event.clientY - start.y, box));
  };
  const onPointerUp = () => {
    if (!drag.current) return;
    drag.current = null;
    keep(art);
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    if (!theater) return;
    keep({ ...art, zoom: clampZoom(event.deltaY < 0 ? art.zoom * WHEEL_STEP : art.zoom / WHEEL_STEP) });
  };

  let image = null;
  if (cover.asset) {
    const size = framed && natural && box ? coverSize(natural, box, art.fit, captionRoom, window.innerHeight) : null;
    image = (
      <img
        src={cover.asset.url}
        alt={t('viewer.coverAlt')}
        draggable={false}
        onLoad={(event) =>
          setNatural({ width: event.currentTarget.naturalWidth || 1, height: event.currentTarget.naturalHeight || 1 })
        }
        style={
          framed
            ? {
                width: size ? `${size.width}px` : undefined,
                height: size ? `${size.height}px` : undefined,
                objectFit: art.fit,
                transform: `scale(${art.zoom})`,
                transformOrigin: `${art.x}% ${art.y}%`,
              }
            : undefined
        }
      />
    );
  }

  return (
    <div className="viewer-cover-area">
      <div
        ref={boxRef}
        className={framed ? `viewer-cover art-${art.fit}` : 'viewer-cover'}
        onDoubleClick={framed ? onToggleFullscreen : undefined}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onWheel={onWheel}
      >
        {image ?? (
          <p className="viewer-cover-note">{coverId !== null && !cover.error ? t('viewer.coverLoading') : t('viewer.noCover')}</p>
        )}
      </div>
      {theater && cover.asset ? (
        <div className="cover-tools" role="toolbar" aria-label={t('viewer.artTools')}>
          <button type="button" aria-pressed={art.fit === 'contain'} onClick={() => keep({ ...DEFAULT_COVER_ART })}>
            {t('viewer.artFit')}
          </button>
          <button type="button" aria-pressed={art.fit === 'cover'} onClick={() => keep({ ...FILL_ART })}>
            {t('viewer.artFill')}
          </button>
          <button type="button" aria-label={t('viewer.artZoomOut')} onClick={() => keep({ ...art, zoom: clampZoom(art.zoom / ZOOM_STEP) })}>
            <Icon name="minus" />
          </button>
          <span className="cover-zoom">{Math.round(art.zoom * 100)}%</span>
          <button type="button" aria-label={t('viewer.artZoomIn')} onClick={() => keep({ ...art, zoom: clampZoom(art.zoom * ZOOM_STEP) })}>
            <Icon name="plus" />
          </button>
          <button
            type="button"
            onClick={() => keep(art.fit === 'cover' ? { ...FILL_ART } : { ...DEFAULT_COVER_ART })}
          >
            {t('viewer.artReset')}
          </button>
        </div>
      ) : null}
    </div>
  );
}
