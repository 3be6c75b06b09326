// Second catalogue, Japanese.
import type { ExtraCatalogue } from './keys';

export const ja: ExtraCatalogue = {
  'menu.open': '開く',
  'source.ocr': 'OCR',
  'shelf.count': '{count, plural, other {#作品}}',
};
