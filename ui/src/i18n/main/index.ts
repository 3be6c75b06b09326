// The catalogue's main maps (one per language); catalogue.ts joins them
// with the other areas, and the error decoder reads the code messages here.
import type { Locale } from '../locales';
import { en } from './en';
import { ja } from './ja';
import type { MainCatalogue, MainKey } from './keys';
import { ko } from './ko';
import { zhHans } from './zh-Hans';
import { zhHant } from './zh-Hant';

export type { MainCatalogue, MainKey };

export const mainCatalogues: Readonly<Record<Locale, MainCatalogue>> = {
  ko,
  ja,
  en,
  'zh-Hans': zhHans,
  'zh-Hant': zhHant,
};

export function isMainKey(key: string): key is MainKey {
  return Object.prototype.hasOwnProperty.call(ko, key);
}
