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

// A language's whole catalogue, joined on its first use (the translator
// reads the areas through catalogueEntry and joins nothing).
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

function own(map: object, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(map, key) ? (map as Record<string, string>)[key] : undefined;
}

// The text of `key` in the language's catalogue, looked up in its areas
// (the later area first, as the joined catalogue has it) without joining
// them, or undefined.
export function catalogueEntry(locale: Locale, key: string): string | undefined {
  return (
    (key.startsWith('storeFetch.') ? own(storeFetchMessages[locale], key.slice('storeFetch.'.length)) : undefined) ??
    (key.startsWith('header.') ? own(headerWords[locale], key.slice('header.'.length)) : undefined) ??
    own(extraCatalogues[locale], key) ??
    own(mainCatalogues[locale], key)
  );
}

export function isMessageKey(key: string): key is MessageKey {
  return catalogueEntry('ko', key) !== undefined;
}
