// QR codes of the LAN address, by Project Nayuki's QR Code generator (MIT):
// byte mode of the UTF-8 text, the smallest version at level M, the level
// raised to Q and H while the data still fits, the mask with the lowest
// penalty.
import qrcodegen from 'nayuki-qr-code-generator';

export interface QrMatrix {
  size: number;
  // Row by row, true for a dark module.
  modules: boolean[][];
}

export const QR_TOO_LONG = 'data too long for a QR Code';

export function encodeQrCode(text: string): QrMatrix {
  const bytes = Array.from(new TextEncoder().encode(text));
  let code: qrcodegen.QrCode;
  try {
    code = qrcodegen.QrCode.encodeBinary(bytes, qrcodegen.QrCode.Ecc.MEDIUM);
  } catch {
    throw new Error(QR_TOO_LONG);
  }
  const modules: boolean[][] = [];
  for (let y = 0; y < code.size; y++) {
    const row: boolean[] = [];
    for (let x = 0; x < code.size; x++) row.push(code.getModule(x, y));
    modules.push(row);
  }
  return { size: code.size, modules };
}
