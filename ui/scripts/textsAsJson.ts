// A build step for the modules that hold only the interface's texts: each of
// their exports is written as one JSON string handed to JSON.parse instead
// of an object literal. The start parses and runs the whole entry script
// before its first line, and an object literal of some hundred texts costs
// the engine a token per key and text, code to build it and the time to run
// that code; a string is one token, and JSON.parse builds the same object
// faster than that code. The value is the module's own, worked out by
// running the module as the bundler has made it plain JavaScript.
import type { Plugin } from 'vite';

// Plain data that survives JSON: strings, numbers, booleans, null, arrays
// and objects of those, with no undefined, getters or other kinds.
function isJsonData(value: unknown): boolean {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (Array.isArray(value)) return value.every(isJsonData);
  if (typeof value !== 'object' || Object.getPrototypeOf(value) !== Object.prototype) return false;
  return Object.entries(Object.getOwnPropertyDescriptors(value)).every(
    ([, descriptor]) => 'value' in descriptor && descriptor.enumerable === true && isJsonData(descriptor.value),
  );
}

const IDENTIFIER = /^[A-Za-z_$][\w$]*$/;

// The JavaScript for a module whose exports are `values`, each built by
// JSON.parse; throws when a value is not plain data, so a text module that
// gains code fails the build instead of losing that code.
export function jsonModule(values: Record<string, unknown>, id: string): string {
  const lines: string[] = [];
  for (const [name, value] of Object.entries(values)) {
    if (!IDENTIFIER.test(name)) throw new Error(`texts-as-json: ${id}: export ${name} is not a plain name`);
    if (!isJsonData(value)) throw new Error(`texts-as-json: ${id}: export ${name} is not plain data`);
    const parsed = `/* @__PURE__ */ JSON.parse(${JSON.stringify(JSON.stringify(value))})`;
    lines.push(name === 'default' ? `export default ${parsed};` : `export const ${name} = ${parsed};`);
  }
  return lines.join('\n') + '\n';
}

// The exports of an ES module given as its JavaScript text.
export async function moduleValues(code: string): Promise<Record<string, unknown>> {
  return { ...(await import(/* @vite-ignore */ 'data:text/javascript,' + encodeURIComponent(code))) };
}

// The modules that hold only texts: the catalogues of every language, the
// library header's words and the store-fetch texts.
export const TEXT_MODULES =
  /\/src\/i18n\/(?:(?:main|extra)\/(?:en|ja|ko|zh|zh-Hans|zh-Hant)|headerWords|storeFetch)\.ts$/;

// `include` picks the modules by their file path.
export function textsAsJson(include: RegExp): Plugin {
  return {
    name: 'texts-as-json',
    apply: 'build',
    // After the TypeScript has been turned into JavaScript.
    enforce: 'post',
    async transform(code, id) {
      if (!include.test(id)) return null;
      if (/^\s*import\s/m.test(code)) throw new Error(`texts-as-json: ${id} imports at run time`);
      return { code: jsonModule(await moduleValues(code), id), map: null };
    },
  };
}
