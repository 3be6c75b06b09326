// Command errors as the back end writes them, and their messages in the
// current language.
//
// An error text is one of (the back end's encoder: src/commands/error_text.h):
//   a code alone                          "MEDIA_MISSING"
//   a code, one blank and a JSON object   "PACK_NETWORK {\"detail\":\"PACK_IN_USE\"}"
//   a prefix code, ": " and further text  "STORAGE_ERROR: SQLite: ..."
//   words, ": " and further text          "invalid storage configuration: INVALID_TAG"
//   words                                 "channel closed"
// A code is an upper-case word with an optional "." and lower-case sub-code
// ("SCAN_IN_PROGRESS.remove"), or a lower-case word ("ipc_unavailable").
// Only the codes the back end writes in the prefix form (PREFIX_CODES) lead
// a text before ": "; any other words there, code-like or not, are a
// context ("DLSITE_NETWORK: TIMEOUT" carries the one code TIMEOUT).
// decodeCommandError reads one text into its parts; the text after ": " is
// an error text of its own, read the same way (commandErrorChain).
//
// decodeErrorText shows the message stored under "code." + the code of the
// code text the chain ends in, with the JSON object's entries as parameters
// ("detail" and "error" shown as error texts themselves); else the message
// of a code that leads the text before its ": " ("STORAGE_ERROR: ..."); else,
// for a text with Latin letters, the generic failure message, so raw English
// backend texts never reach the user; other texts (an OS message in Korean,
// say) show unchanged.
import { formatMessage } from './format';
import type { Locale } from './locales';
import { mainCatalogues, type MainCatalogue } from './main';

const CODE = /^(?:[A-Z][A-Z0-9_]*(?:\.[a-z][a-z0-9_]*)?|[a-z][a-z0-9_]*)$/;

// The codes the back end writes as "CODE: <detail>": those of the prefixed
// form of its encoder (src/commands/error_text.h) and the prefixes the
// preview worker and the store client write (kPreviewFailedPrefix,
// kNetworkPrefix).
export const PREFIX_CODES: ReadonlySet<string> = new Set([
  'STORAGE_ERROR',
  'TASK_FAILED',
  'SCAN_CONFIG',
  'PREVIEW_FAILED',
  'NETWORK',
]);
const FAILED_KEY = 'common.operationFailed';

// One error text read into its parts.
export interface CommandFailure {
  // The code the text starts with: alone, before its JSON object, or (a
  // prefix code) before ": ".
  code: string | null;
  // The JSON object after the code and one blank; null when there is none.
  params: Record<string, unknown> | null;
  // The words before ": " when they are no prefix code (a context such as
  // "invalid storage configuration"); null otherwise.
  context: string | null;
  // The text after the code's or the context's ": " (for "STORAGE_ERROR: "
  // the storage error's message); null when the text has none.
  rest: string | null;
}

// Whether `word` is a code, as a whole.
function isErrorCode(word: string): boolean {
  return CODE.test(word);
}

// The JSON object of `text` when it is "{...}" and parses as an object.
function readParams(text: string): Record<string, unknown> | null {
  if (!text.startsWith('{') || !text.endsWith('}')) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  return parsed as Record<string, unknown>;
}

// The one decoder of a command error text (forms above).
export function decodeCommandError(text: string): CommandFailure {
  const blank = text.indexOf(' ');
  const head = blank === -1 ? text : text.slice(0, blank);
  if (isErrorCode(head)) {
    if (blank === -1) return { code: head, params: null, context: null, rest: null };
    const params = readParams(text.slice(blank + 1));
    if (params !== null) return { code: head, params, context: null, rest: null };
  }
  const colon = text.indexOf(': ');
  if (colon > 0) {
    const lead = text.slice(0, colon);
    const rest = text.slice(colon + 2);
    if (PREFIX_CODES.has(lead)) return { code: lead, params: null, context: null, rest };
    return { code: null, params: null, context: lead, rest };
  }
  return { code: null, params: null, context: null, rest: null };
}

// The parts of `text` and of each rest after it, outermost first.
export function commandErrorChain(text: string): CommandFailure[] {
  const chain = [decodeCommandError(text)];
  for (let rest = chain[0].rest; rest !== null; rest = chain[chain.length - 1].rest)
    chain.push(decodeCommandError(rest));
  return chain;
}

// The codes a failure carries, outermost first: each code that leads a
// part of its chain ("STORAGE_ERROR: invalid storage configuration:
// INVALID_TAG" -> STORAGE_ERROR, INVALID_TAG; "DLSITE_NETWORK: TIMEOUT" ->
// TIMEOUT); none for words.
export function errorCodes(error: unknown): string[] {
  const codes: string[] = [];
  for (const part of commandErrorChain(errorText(error))) if (part.code !== null) codes.push(part.code);
  return codes;
}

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

// The message of a code text; null when the code has none.
function codeMessage(code: string, params: Record<string, unknown>, locale: Locale): string | null {
  const message = catalogueText(mainCatalogues[locale], `code.${code}`);
  if (message === undefined) return null;
  const shown: Record<string, string> = {};
  for (const [name, value] of Object.entries(params)) {
    shown[name] =
      (name === 'detail' || name === 'error') && typeof value === 'string'
        ? decodeErrorText(value, locale)
        : valueText(value);
  }
  return formatMessage(message, shown, locale);
}

export function decodeErrorText(text: string, locale: Locale): string {
  const chain = commandErrorChain(text);
  const last = chain[chain.length - 1];
  if (last.code !== null && last.rest === null) {
    const message = codeMessage(last.code, last.params ?? {}, locale);
    if (message !== null) return message;
  }
  // A code that leads its own detail ("STORAGE_ERROR: SQLite: ..."): the
  // code's message, the detail being words of no interface language.
  const lead = chain[0];
  if (lead.code !== null && lead.rest !== null) {
    const message = codeMessage(lead.code, {}, locale);
    if (message !== null) return message;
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
