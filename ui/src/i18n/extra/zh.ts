// Second catalogue, Chinese: a single text serves both scripts, a pair is
// [Simplified, Traditional].
import type { ChineseExtraCatalogue } from './keys';

export const zh: ChineseExtraCatalogue = {
  'menu.open': ['打开', '打開'],
  'source.ocr': 'OCR',
  'shelf.count': ['{count, plural, other {# 部作品}}', '{count, plural, other {# 部作品}}'],
};
