// The one translator: the provider hands it to every view, and code
// outside a view reads a text with `translate(locale, key, params)`.
import { createElement, Fragment, type ReactNode } from 'react';
import { catalogueEntry, type MessageKey } from './catalogue';
import { decodeErrorText } from './errors';
import { formatMessage, type MessageParams } from './format';
import { BASE_LOCALE, type Locale } from './locales';

// A message as views keep it in state: nothing, a backend error text, or a
// catalogue key with its parameters.
export type MessageValue = null | undefined | string | { key: MessageKey; params?: MessageParams };

export interface Translator {
  locale: Locale;
  t: (key: MessageKey, params?: MessageParams) => string;
  msg: (value: MessageValue) => string;
  setLocale: (locale: Locale) => void;
  rich: (key: MessageKey, elements: Readonly<Record<string, ReactNode>>) => ReactNode[];
}

// A translator's `t` on its own.
export type MessageLookup = Translator['t'];

const DECODED_PARAMS = ['detail', 'error', 'code'] as const;
const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

// The catalogue text of `key`: the language's, else Korean, else the key.
export function catalogueText(locale: Locale, key: string): string {
  return catalogueEntry(locale, key) ?? catalogueEntry(BASE_LOCALE, key) ?? key;
}

// The text of `key` with its parameters; a backend error text given as the
// parameter `detail`, `error` or `code` is shown decoded.
export function translate(locale: Locale, key: MessageKey, params?: MessageParams): string {
  let given = params;
  if (params) {
    for (const name of DECODED_PARAMS) {
      const value = params[name];
      if (typeof value !== 'string') continue;
      if (given === params) given = { ...params };
      (given as Record<string, unknown>)[name] = decodeErrorText(value, locale);
    }
  }
  return formatMessage(catalogueText(locale, key), given, locale);
}

export function messageText(locale: Locale, value: MessageValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return decodeErrorText(value, locale);
  if (typeof value === 'object' && typeof value.key === 'string')
    return translate(locale, value.key, value.params);
  return decodeErrorText(String(value), locale);
}

// Splits the key's text at each `{name}`; the given element stands in for
// the placeholder, a missing one leaves the literal "{name}".
export function richText(
  locale: Locale,
  key: MessageKey,
  elements: Readonly<Record<string, ReactNode>>,
): ReactNode[] {
  const text = catalogueText(locale, key);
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

export function createTranslator(locale: Locale, setLocale: (locale: Locale) => void): Translator {
  return {
    locale,
    t: (key, params) => translate(locale, key, params),
    msg: (value) => messageText(locale, value),
    setLocale,
    rich: (key, elements) => richText(locale, key, elements),
  };
}
