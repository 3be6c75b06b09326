// The catalogue's second maps (catalogue.ts joins them with the other
// areas): Korean, Japanese and English maps, and the Chinese map split into
// its Simplified and Traditional views.
import type { Locale } from '../locales';
import { en } from './en';
import { ja } from './ja';
import type { ChineseExtraCatalogue, ExtraCatalogue, ExtraKey } from './keys';
import { ko } from './ko';
import { zh } from './zh';

export type { ExtraCatalogue, ExtraKey };

// One script's view of the Chinese map.
export function chineseView(map: ChineseExtraCatalogue, script: 0 | 1): ExtraCatalogue {
  const view: Record<string, string> = {};
  for (const [key, text] of Object.entries(map) as [string, ChineseExtraCatalogue[ExtraKey]][]) {
    view[key] = typeof text === 'string' ? text : text[script];
  }
  return view as ExtraCatalogue;
}

// The Chinese views are made on their first use, not at start.
let simplified: ExtraCatalogue | null = null;
let traditional: ExtraCatalogue | null = null;

export const extraCatalogues: Readonly<Record<Locale, ExtraCatalogue>> = {
  ko,
  ja,
  en,
  get 'zh-Hans'() {
    return (simplified ??= chineseView(zh, 0));
  },
  get 'zh-Hant'() {
    return (traditional ??= chineseView(zh, 1));
  },
};
