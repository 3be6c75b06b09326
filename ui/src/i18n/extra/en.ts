// Second catalogue, English.
import type { ExtraCatalogue } from './keys';

export const en: ExtraCatalogue = {
  'menu.open': 'Open',
  'source.ocr': 'OCR',
  'shelf.count': '{count, plural, one {# work} other {# works}}',
};
