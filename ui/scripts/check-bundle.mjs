// Fails when the built interface holds any piece of the test-only stub
// bridge (e2e/stub-bridge.js): the stub must never ship.
//   node scripts/check-bundle.mjs <dist folder>
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

// Texts of the stub that survive minification (names and string literals).
export const STUB_MARKERS = ['__corvaleStub', 'stub: no answer for ', 'installStubBridge'];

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
for (const path of files(dir)) {
  const text = readFileSync(path, 'latin1');
  for (const marker of STUB_MARKERS) if (text.includes(marker)) found.push(`${path}: ${marker}`);
}
if (found.length > 0) {
  console.error(`check-bundle: the test stub bridge reached the bundle:\n${found.join('\n')}`);
  process.exit(1);
}
