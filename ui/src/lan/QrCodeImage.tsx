// A QR code as a crisp 180 × 180 square: white ground, one black unit
// square per dark module, a quiet zone of 4 modules on every side.
import { useMemo } from 'react';
import { encodeQrCode } from './qrCode';

export const QR_IMAGE_PX = 180;
export const QUIET_ZONE = 4;

export function QrCodeImage({ text, label }: { text: string; label: string }) {
  const matrix = useMemo(() => {
    try {
      return encodeQrCode(text);
    } catch {
      return null;
    }
  }, [text]);
  if (!matrix) return null;
  const side = matrix.size + 2 * QUIET_ZONE;
  const squares: string[] = [];
  matrix.modules.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) squares.push(`M${x + QUIET_ZONE} ${y + QUIET_ZONE}h1v1h-1z`);
    }),
  );
  return (
    <svg
      className="qr-code"
      role="img"
      aria-label={label}
      width={QR_IMAGE_PX}
      height={QR_IMAGE_PX}
      viewBox={`0 0 ${side} ${side}`}
      shapeRendering="crispEdges"
    >
      <rect width={side} height={side} fill="#ffffff" />
      <path d={squares.join('')} fill="#000000" />
    </svg>
  );
}
