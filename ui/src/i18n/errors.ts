// Turns a backend error text into a message of the current language.
//
// A code text is a code, optionally followed by exactly one blank and a JSON
// object (its entries become the message's parameters). A code is an
// upper-case word with an optional "." and lower-case sub-code
// ("SCAN_IN_PROGRESS.remove"), or a lower-case word ("ipc_unavailable"); its
// message key is "code." + code. Texts that wrap a code after ": " are read
// from each ": " in turn; a code that leads the text before its first ": "
// ("STORAGE_ERROR: SQLite: ...") shows its own message when nothing after it
// is a code. Anything else with Latin letters shows the generic failure
// message, so raw English backend texts never reach the user; other texts
// (an OS message in Korean, say) show unchanged.
import { formatMessage } from './format';
import type { Locale } from './locales';
import { mainCatalogues, type MainCatalogue } from './main';

const CODE = /^(?:[A-Z][A-Z0-9_]*(?:\.[a-z][a-z0-9_]*)?|[a-z][a-z0-9_]*)/;
const FAILED_KEY = 'common.operationFailed';

function catalogueText(catalogue: MainCatalogue, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(catalogue, key)
    ? (catalogue as Record<string, string>)[key]
    : undefined;
}

function valueText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

// Reads the whole `text` as a code text; null when it is not one.
function readCodeText(text: string, locale: Locale): string | null {
  const match = CODE.exec(text);
  if (!match) return null;
  const code = match[0];
  const rest = text.slice(code.length);
  const message = catalogueText(mainCatalogues[locale], `code.${code}`);
  if (message === undefined) return null;
  if (rest === '') return formatMessage(message, {}, locale);
  if (rest[0] !== ' ' || rest[1] !== '{' || !rest.endsWith('}')) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(rest.slice(1));
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const params: Record<string, string> = {};
  for (const [name, value] of Object.entries(parsed as Record<string, unknown>)) {
    params[name] =
      (name === 'detail' || name === 'error') && typeof value === 'string'
        ? decodeErrorText(value, locale)
        : valueText(value);
  }
  return formatMessage(message, params, locale);
}

export function decodeErrorText(text: string, locale: Locale): string {
  const whole = readCodeText(text, locale);
  if (whole !== null) return whole;
  if (!text.startsWith(': ')) {
    for (let at = text.indexOf(': '); at !== -1; at = text.indexOf(': ', at + 1)) {
      const decoded = readCodeText(text.slice(at + 2), locale);
      if (decoded !== null) return decoded;
    }
    // A code that leads its own detail ("STORAGE_ERROR: SQLite: ..."): the
    // code's message, the detail being words of no interface language.
    const lead = CODE.exec(text);
    if (lead && text.startsWith(': ', lead[0].length)) {
      const message = catalogueText(mainCatalogues[locale], `code.${lead[0]}`);
      if (message !== undefined) return formatMessage(message, {}, locale);
    }
  }
  if (/[A-Za-z]/.test(text)) {
    const failed =
      catalogueText(mainCatalogues[locale], FAILED_KEY) ??
      catalogueText(mainCatalogues.ko, FAILED_KEY) ??
      FAILED_KEY;
    return formatMessage(failed, {}, locale);
  }
  return text;
}

// The text of a caught failure: an error's message, else the value as text.
export function errorText(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (
    value !== null &&
    typeof value === 'object' &&
    typeof (value as { message?: unknown }).message === 'string'
  )
    return (value as { message: string }).message;
  return String(value);
}
