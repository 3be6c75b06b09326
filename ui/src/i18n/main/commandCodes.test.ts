// @vitest-environment node
// Every error code the back end's commands can answer with has a message in
// every language. The codes are read from the C++ sources the way they are
// written there: ErrorCode constants (those of the text form carry no code),
// refusals and coded errors built from a literal, errors made of a literal
// code text, and the named code constants of the domain modules.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { decodeErrorText, PREFIX_CODES } from '../errors';
import { LOCALES } from '../locales';
import { mainCatalogues } from '.';

const SOURCES = fileURLToPath(new URL('../../../../src', import.meta.url));

const CODE_TEXT = /^(?:[A-Z][A-Z0-9_]*(?:\.[a-z][a-z0-9_]*)?|[a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)?)$/;
const UPPER_CODE = /^[A-Z][A-Z0-9_]*(?:\.[a-z][a-z0-9_]*)?$/;

const PATTERNS: ReadonlyArray<{ re: RegExp; upperOnly?: boolean }> = [
  { re: /ErrorCode\s+\w+\{"([^"]+)"(\s*,\s*ErrorCode::Form::(\w+))?/g },
  { re: /ErrorCode\{"([^"]+)"\}/g },
  { re: /Refusal\{"([^"]+)"/g },
  { re: /\bcoded\("([^"]+)"/g },
  { re: /Err\{std::string\("([^"]+)"\)/g },
  { re: /string_view\s+k\w+\s*=\s*"([^"]*)"/g, upperOnly: true },
];

// Upper-case constants that are not error codes: names of other things.
const NOT_CODES = new Set([
  'IVF_FLAT', // the vector table's index kind
  'QUILLORY_MODELS', // an environment variable's name
]);

function codesInSource(text: string): string[] {
  const found = new Set<string>();
  for (const { re, upperOnly } of PATTERNS) {
    for (const match of text.matchAll(re)) {
      const code = match[1];
      if (match[3] === 'Text') continue;
      if (!(upperOnly ? UPPER_CODE : CODE_TEXT).test(code) || NOT_CODES.has(code)) continue;
      found.add(code);
    }
  }
  return [...found];
}

function sourceFiles(folder: string): string[] {
  const files: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) files.push(...sourceFiles(path));
    else if (name.endsWith('.h') || name.endsWith('.cc')) files.push(path);
  }
  return files;
}

describe('command error codes', () => {
  it('reads the codes as the sources write them', () => {
    const source = [
      'inline constexpr ErrorCode NO_LAN{"NO_LAN"};',
      'inline constexpr ErrorCode INVALID_ARGS{"INVALID_ARGS", ErrorCode::Form::Text};',
      'inline constexpr ErrorCode STORAGE_ERROR{"STORAGE_ERROR", ErrorCode::Form::Prefixed};',
      'co_return Err{CommandError{ErrorCode{"EXTERNAL_STORAGE"}, {}}};',
      'return Err{StorageError{storage::Refusal{"INVALID_ROOT"}}};',
      'return Err{coded("EXTERNAL_URL.env", "key", kUrlVar)};',
      'if (!ip) return Err{std::string("NO_LAN")};',
      'inline constexpr std::string_view kTagNameTooLong = "NAME_TOO_LONG";',
      'inline constexpr std::string_view kKind = "sidecar";',
      'inline constexpr std::string_view kIndex = "IVF_FLAT";',
      'inline constexpr std::string_view kLabel = "not a code";',
    ].join('\n');
    expect(codesInSource(source).sort()).toEqual(
      ['EXTERNAL_STORAGE', 'EXTERNAL_URL.env', 'INVALID_ROOT', 'NAME_TOO_LONG', 'NO_LAN', 'STORAGE_ERROR'].sort(),
    );
  });

  it('has a message for every code in every language', () => {
    const codes = new Set<string>();
    for (const file of sourceFiles(SOURCES)) for (const code of codesInSource(readFileSync(file, 'utf8'))) codes.add(code);
    // The sources are there and the reading finds what they hold.
    expect(codes.has('NO_LAN')).toBe(true);
    expect(codes.has('SHELF_NAME_TOO_LONG')).toBe(true);
    const missing: string[] = [];
    for (const locale of LOCALES) {
      const catalogue = mainCatalogues[locale] as Readonly<Record<string, string>>;
      for (const code of codes)
        if (!Object.prototype.hasOwnProperty.call(catalogue, `code.${code}`)) missing.push(`${locale} ${code}`);
    }
    expect(missing.sort()).toEqual([]);
  });

  it('reads a code before ": " exactly for the prefixes the back end writes', () => {
    const written = new Set<string>();
    const prefixed = /ErrorCode\s+\w+\{"([^"]+)"\s*,\s*ErrorCode::Form::Prefixed\}/g;
    const constant = /string_view\s+k\w*Prefix\s*=\s*"([A-Z][A-Z0-9_]*): "/g;
    for (const file of sourceFiles(SOURCES)) {
      const text = readFileSync(file, 'utf8');
      for (const re of [prefixed, constant]) for (const match of text.matchAll(re)) written.add(match[1]);
    }
    expect([...written].sort()).toEqual([...PREFIX_CODES].sort());
  });

  it('shows the messages the interface receives in place of the bare codes', () => {
    const cases: ReadonlyArray<[text: string, english: RegExp]> = [
      ['NO_LAN', /home-network address/],
      ['NAME_TOO_LONG', /64 characters/],
      ['STORAGE_ERROR: SQLite: disk I/O error', /Library database error/],
      ['STORAGE_ERROR: invalid storage configuration: SHELF_NAME_TOO_LONG', /80 characters/],
      ['search_model_missing', /model pack/],
    ];
    for (const [text, english] of cases) expect(decodeErrorText(text, 'en'), text).toMatch(english);
    for (const locale of LOCALES) expect(decodeErrorText('NO_LAN', locale)).not.toContain('NO_LAN');
  });
});
