// Second catalogue, Korean.
export const ko = {
  'menu.open': '열기',
  'source.ocr': 'OCR',
  'shelf.count': '{count, plural, other {작품 #개}}',
} satisfies Record<string, string>;
