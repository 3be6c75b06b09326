// The message formatter of both catalogues: plural choices, then `{name}`
// placeholders, over the language's plural rules and number format.
//
// Syntax: `{name}` is replaced by the parameter `name`; a plural choice is
// `{name, plural, =0 {…} one {…} other {…}}` whose option texts hold no
// braces and where "#" stands for the number.

export type MessageParams = Readonly<Record<string, unknown>>;

// One whole plural choice, anchored where a "{" was found.
const PLURAL_CHOICE =
  /\{([A-Za-z_][A-Za-z0-9_]*), plural,((?:\s*(?:=-?\d+(?:\.\d+)?|zero|one|two|few|many|other)\s*\{[^{}]*\})+)\s*\}/y;
const PLURAL_OPTION = /\s*(=-?\d+(?:\.\d+)?|zero|one|two|few|many|other)\s*\{([^{}]*)\}/gy;
const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

const numberFormats = new Map<string, Intl.NumberFormat>();
const pluralRules = new Map<string, Intl.PluralRules>();

function numberFormat(locale: string): Intl.NumberFormat {
  let format = numberFormats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale);
    numberFormats.set(locale, format);
  }
  return format;
}

function pluralRule(locale: string): Intl.PluralRules {
  let rules = pluralRules.get(locale);
  if (!rules) {
    rules = new Intl.PluralRules(locale);
    pluralRules.set(locale, rules);
  }
  return rules;
}

// Builds the language's number format and plural rules (the first of each
// loads its locale's data) ahead of the first message that needs them.
export function prepareFormats(locale: string): void {
  numberFormat(locale);
  pluralRule(locale);
}

export function formatNumber(value: number, locale: string): string {
  return numberFormat(locale).format(value);
}

interface PluralChoice {
  name: string;
  options: Map<string, string>;
  end: number;
}

// Reads the plural choice that starts at `start` (a "{"), or null.
function readPluralChoice(text: string, start: number): PluralChoice | null {
  PLURAL_CHOICE.lastIndex = start;
  const match = PLURAL_CHOICE.exec(text);
  if (!match) return null;
  const options = new Map<string, string>();
  const body = match[2];
  PLURAL_OPTION.lastIndex = 0;
  for (let option = PLURAL_OPTION.exec(body); option; option = PLURAL_OPTION.exec(body)) {
    if (!options.has(option[1])) options.set(option[1], option[2]);
  }
  return { name: match[1], options, end: start + match[0].length };
}

function choose(choice: PluralChoice, value: number, locale: string): string {
  for (const [selector, text] of choice.options) {
    if (selector.startsWith('=') && Number(selector.slice(1)) === value) return text;
  }
  const category = pluralRule(locale).select(value);
  return choice.options.get(category) ?? choice.options.get('other') ?? '';
}

// A text with plural choices cut into its plain stretches and its choices.
type PluralParts = readonly (string | PluralChoice)[];

// The texts read so far: a grid formats the same few messages for every
// card on every frame of a scroll. Catalogue texts are few; past the limit
// (texts made up at run time) the cache starts again.
const pluralParts = new Map<string, PluralParts>();
const PLURAL_PARTS_LIMIT = 1000;

function readPluralParts(text: string): PluralParts {
  let parts = pluralParts.get(text);
  if (parts) return parts;
  const read: (string | PluralChoice)[] = [];
  let from = 0;
  for (let at = text.indexOf('{'); at !== -1; at = text.indexOf('{', at + 1)) {
    if (at < from) continue;
    const choice = readPluralChoice(text, at);
    if (!choice) continue;
    if (at > from) read.push(text.slice(from, at));
    read.push(choice);
    from = choice.end;
    at = choice.end - 1;
  }
  if (from < text.length) read.push(text.slice(from));
  parts = read;
  if (pluralParts.size >= PLURAL_PARTS_LIMIT) pluralParts.clear();
  pluralParts.set(text, parts);
  return parts;
}

function resolvePlurals(text: string, params: MessageParams, locale: string): string {
  if (!text.includes(', plural,')) return text;
  let out = '';
  for (const part of readPluralParts(text)) {
    if (typeof part === 'string') {
      out += part;
      continue;
    }
    const raw = params[part.name];
    const value = raw === undefined || raw === null ? 0 : Number(raw);
    const shown = formatNumber(value, locale);
    out += choose(part, value, locale).replace(/#/g, shown);
  }
  return out;
}

function paramText(value: unknown, locale: string): string {
  if (typeof value === 'number') return formatNumber(value, locale);
  return String(value);
}

// Formats `text` with `params` for `locale`. A missing parameter leaves its
// placeholder visible; a missing plural parameter counts as 0.
export function formatMessage(text: string, params: MessageParams | undefined, locale: string): string {
  const given = params ?? {};
  const plural = resolvePlurals(text, given, locale);
  if (!plural.includes('{')) return plural;
  return plural.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(given, name) && given[name] !== undefined
      ? paramText(given[name], locale)
      : whole,
  );
}

// The names a message text uses, placeholders and plural parameters alike.
export function messageParameters(text: string): Set<string> {
  const names = new Set<string>();
  let rest = '';
  let from = 0;
  for (let at = text.indexOf('{'); at !== -1; at = text.indexOf('{', at + 1)) {
    if (at < from) continue;
    const choice = readPluralChoice(text, at);
    if (!choice) continue;
    names.add(choice.name);
    rest += text.slice(from, at);
    from = choice.end;
  }
  rest += text.slice(from);
  for (const match of rest.matchAll(PLACEHOLDER)) names.add(match[1]);
  return names;
}

// Checks a catalogue text: every brace belongs to a placeholder or a whole
// plural choice, and "#" appears only inside plural options.
// Answers null when the text is sound, else what is wrong.
export function messageSyntaxError(text: string): string | null {
  let rest = '';
  let from = 0;
  for (let at = text.indexOf('{'); at !== -1; at = text.indexOf('{', at + 1)) {
    if (at < from) continue;
    const choice = readPluralChoice(text, at);
    if (!choice) continue;
    rest += text.slice(from, at) + ' ';
    from = choice.end;
  }
  rest += text.slice(from);
  const outside = rest.replace(PLACEHOLDER, ' ');
  if (/[{}]/.test(outside)) return 'unbalanced or malformed braces';
  if (outside.includes('#')) return '"#" outside a plural option';
  return null;
}
