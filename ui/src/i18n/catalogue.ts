// The interface's message catalogue: for every language one map from
// message key to text. Its texts are kept by area: the main maps (main/),
// the second maps (extra/), the library header's words (headerWords.ts,
// keys "header.<word>") and the store-fetch texts (storeFetch.ts, keys
// "storeFetch.<name>"); no key is in two areas. Every view reads them
// through the one translator (translator.ts).
import { extraCatalogues, type ExtraKey } from './extra';
import { headerWords, type HeaderWord } from './headerWords';
import { LOCALES, type Locale } from './locales';
import { mainCatalogues, type MainKey } from './main';
import { storeFetchMessages, type StoreFetchKey } from './storeFetch';

export type HeaderKey = `header.${HeaderWord}`;
export type StoreFetchMessageKey = `storeFetch.${StoreFetchKey}`;
export type MessageKey = MainKey | ExtraKey | HeaderKey | StoreFetchMessageKey;
export type Catalogue = Readonly<Record<MessageKey, string>>;

function prefixed<P extends string, K extends string>(
  prefix: P,
  map: Readonly<Record<K, string>>,
): Record<`${P}.${K}`, string> {
  const out: Record<string, string> = {};
  for (const [key, text] of Object.entries<string>(map)) out[`${prefix}.${key}`] = text;
  return out as Record<`${P}.${K}`, string>;
}

function catalogueOf(locale: Locale): Catalogue {
  return {
    ...mainCatalogues[locale],
    ...extraCatalogues[locale],
    ...prefixed('header', headerWords[locale]),
    ...prefixed('storeFetch', storeFetchMessages[locale]),
  };
}

// A language's catalogue is joined on its first use: the start joins only
// the language shown and Korean (the fallback), not every language.
const joined = new Map<Locale, Catalogue>();

function joinedCatalogue(locale: Locale): Catalogue {
  let catalogue = joined.get(locale);
  if (!catalogue) {
    catalogue = catalogueOf(locale);
    joined.set(locale, catalogue);
  }
  return catalogue;
}

export const catalogues: Readonly<Record<Locale, Catalogue>> = Object.defineProperties(
  {},
  Object.fromEntries(LOCALES.map((locale) => [locale, { enumerable: true, get: () => joinedCatalogue(locale) }])),
) as Record<Locale, Catalogue>;

export function isMessageKey(key: string): key is MessageKey {
  return Object.prototype.hasOwnProperty.call(catalogues.ko, key);
}
