// Listening on a phone over the local network: the viewer's LAN panel, the
// server's subtitle lines and the QR code of its address.
export { buildLanLines, pickTranslation, type NowPlayingInput, type SubLine } from './lanLines';
export { LanPanel, type LanPanelProps } from './LanPanel';
export { encodeQrCode, QR_TOO_LONG, type QrMatrix } from './qrCode';
export { QrCodeImage } from './QrCodeImage';
