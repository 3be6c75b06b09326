// The translator object that the provider hands to every view.
import { createElement, Fragment, type ReactNode } from 'react';
import { decodeErrorText } from './errors';
import { extraCatalogues, type ExtraKey } from './extra';
import { formatMessage, type MessageParams } from './format';
import { headerWordText, type HeaderWord } from './headerWords';
import { BASE_LOCALE, type Locale } from './locales';
import { mainCatalogues, type MainKey } from './main';

// A message as views keep it in state: nothing, a backend error text, or a
// key of the main (`key`) or the second (`extra`) catalogue with its
// parameters.
export type MessageValue =
  | null
  | undefined
  | string
  | { key: MainKey; params?: MessageParams }
  | { extra: ExtraKey; params?: MessageParams }
  | { header: HeaderWord; params?: MessageParams };

export interface Translator {
  locale: Locale;
  t: (key: MainKey, params?: MessageParams) => string;
  msg: (value: MessageValue) => string;
  setLocale: (locale: Locale) => void;
  rich: (key: MainKey, elements: Readonly<Record<string, ReactNode>>) => ReactNode[];
}

export type ExtraTranslator = (key: ExtraKey, params?: MessageParams) => string;

const DECODED_PARAMS = ['detail', 'error', 'code'] as const;
const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

function own(map: object, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(map, key)
    ? (map as Record<string, string>)[key]
    : undefined;
}

// The main-catalogue text of `key`: the language's, else Korean, else the key.
export function mainText(locale: Locale, key: string): string {
  return own(mainCatalogues[locale], key) ?? own(mainCatalogues[BASE_LOCALE], key) ?? key;
}

export function translate(locale: Locale, key: MainKey, params?: MessageParams): string {
  let given = params;
  if (params) {
    for (const name of DECODED_PARAMS) {
      const value = params[name];
      if (typeof value !== 'string') continue;
      if (given === params) given = { ...params };
      (given as Record<string, unknown>)[name] = decodeErrorText(value, locale);
    }
  }
  return formatMessage(mainText(locale, key), given, locale);
}

export function messageText(locale: Locale, value: MessageValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return decodeErrorText(value, locale);
  if (typeof value === 'object' && 'extra' in value) return extraMessages(locale)(value.extra, value.params);
  if (typeof value === 'object' && 'header' in value) return headerWordText(locale)(value.header, value.params);
  if (typeof value === 'object' && typeof value.key === 'string')
    return translate(locale, value.key, value.params);
  return decodeErrorText(String(value), locale);
}

// Splits the key's text at each `{name}`; the given element stands in for
// the placeholder, a missing one leaves the literal "{name}".
export function richText(
  locale: Locale,
  key: MainKey,
  elements: Readonly<Record<string, ReactNode>>,
): ReactNode[] {
  const text = mainText(locale, key);
  const pieces: ReactNode[] = [];
  let from = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    const at = match.index ?? 0;
    if (at > from) pieces.push(text.slice(from, at));
    const name = match[1];
    if (Object.prototype.hasOwnProperty.call(elements, name))
      pieces.push(createElement(Fragment, { key: `${name}:${at}` }, elements[name]));
    else pieces.push(match[0]);
    from = at + match[0].length;
  }
  if (from < text.length) pieces.push(text.slice(from));
  return pieces;
}

// The second catalogue's translator for one language (no decoding).
export function extraMessages(locale: Locale): ExtraTranslator {
  const catalogue = extraCatalogues[locale];
  return (key, params) => formatMessage(own(catalogue, key) ?? key, params, locale);
}

export function createTranslator(locale: Locale, setLocale: (locale: Locale) => void): Translator {
  return {
    locale,
    t: (key, params) => translate(locale, key, params),
    msg: (value) => messageText(locale, value),
    setLocale,
    rich: (key, elements) => richText(locale, key, elements),
  };
}
