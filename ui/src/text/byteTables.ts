// The two single-byte code pages that Japanese archive names are most often
// misread through: the characters of bytes 0x80 to 0xFF, in byte order.
// Bytes below 0x80 are ASCII in both.

// Mac OS Roman with the euro sign at 0xDB (the table since Mac OS 8.5).
export const MAC_ROMAN_HIGH =
  'ÄÅÇÉÑÖÜáàâäãåçéèêëíìîïñóòôöõúùûü†°¢£§•¶ß®©™´¨≠ÆØ∞±≤≥¥µ∂∑∏π∫ªºΩæø' +
  '¿¡¬√ƒ≈∆«»…\u00a0ÀÃÕŒœ–—“”‘’÷◊ÿŸ⁄€‹›ﬁﬂ‡·‚„‰ÂÊÁËÈÍÎÏÌÓÔ\uf8ffÒÚÛÙıˆ˜¯˘˙˚¸˝˛ˇ';

// IBM code page 437 (the DOS table that ZIP tools assume for names).
export const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

export type ByteTable = ReadonlyMap<number, number>;

// Code point → byte for one table's high half.
function tableOf(high: string, extra: readonly (readonly [number, number])[] = []): ByteTable {
  const map = new Map<number, number>();
  Array.from(high).forEach((char, index) => map.set(char.codePointAt(0)!, 0x80 + index));
  for (const [codePoint, byte] of extra) map.set(codePoint, byte);
  return map;
}

// The older Mac OS Roman put the currency sign where the euro now is; names
// written by either version read back as 0xDB.
export const MAC_ROMAN: ByteTable = tableOf(MAC_ROMAN_HIGH, [[0x00a4, 0xdb]]);
export const CP437: ByteTable = tableOf(CP437_HIGH);

// The text as bytes through one table: ASCII as itself, table characters as
// their byte; null when a character is in neither.
export function encodeThrough(chars: readonly string[], table: ByteTable): Uint8Array | null {
  const bytes = new Uint8Array(chars.length);
  for (let i = 0; i < chars.length; i++) {
    const codePoint = chars[i].codePointAt(0)!;
    if (codePoint < 0x80) {
      bytes[i] = codePoint;
      continue;
    }
    const byte = table.get(codePoint);
    if (byte === undefined) return null;
    bytes[i] = byte;
  }
  return bytes;
}
