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

export const extraCatalogues: Readonly<Record<Locale, ExtraCatalogue>> = {
  ko,
  ja,
  en,
  'zh-Hans': chineseView(zh, 0),
  'zh-Hant': chineseView(zh, 1),
};
