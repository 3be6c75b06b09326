// Fails when the built interface holds any piece of the test-only stub
// bridge (e2e/stub-bridge.js): the stub must never ship. Fails too when the
// entry script (assets/index-*.js) imports a chunk statically: the chunks
// hold the views closed at start and are loaded on first use only.
//   node scripts/check-bundle.mjs <dist folder>
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { basename, join } from 'node:path';

// Texts of the stub that survive minification (names and string literals).
export const STUB_MARKERS = ['__corvaleStub', 'stub: no answer for ', 'installStubBridge'];

// A static import of a chunk, minified or not: `from"./chunk-…"` or a bare
// `import"./chunk-…"`; a dynamic `import("./chunk-…")` does not match.
const STATIC_CHUNK_IMPORT = /(?:\bfrom\s*|\bimport\s*)["'](?:\.\/|\/assets\/)chunk-/;

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

const dir = process.argv[2];
if (!dir) {
  console.error('usage: check-bundle.mjs <dist folder>');
  process.exit(2);
}
const found = [];
const eager = [];
for (const path of files(dir)) {
  const text = readFileSync(path, 'latin1');
  for (const marker of STUB_MARKERS) if (text.includes(marker)) found.push(`${path}: ${marker}`);
  if (/^index-.*\.js$/.test(basename(path)) && STATIC_CHUNK_IMPORT.test(text)) eager.push(path);
}
if (found.length > 0) {
  console.error(`check-bundle: the test stub bridge reached the bundle:\n${found.join('\n')}`);
  process.exit(1);
}
if (eager.length > 0) {
  console.error(`check-bundle: the entry script imports a chunk at start:\n${eager.join('\n')}`);
  process.exit(1);
}
