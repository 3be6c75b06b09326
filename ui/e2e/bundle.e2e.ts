import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { distDir } from './server';

const CHECK = fileURLToPath(new URL('../scripts/check-bundle.mjs', import.meta.url));
const check = (dir: string) => spawnSync(process.execPath, [CHECK, dir], { encoding: 'utf8' });

describe('the bundle check', () => {
  it('passes the built interface', () => {
    expect(check(distDir()).status).toBe(0);
  });

  it('refuses a bundle that carries the stub bridge', () => {
    const dir = mkdtempSync(join(tmpdir(), 'corvale-bundle-'));
    try {
      // Minified the way a bundler would leave it: comments gone, names kept.
      const stub = readFileSync(fileURLToPath(new URL('./stub-bridge.js', import.meta.url)), 'utf8')
        .replace(/\/\/.*$/gm, '')
        .replace(/\s+/g, ' ');
      writeFileSync(join(dir, 'index-abc.js'), `console.log(1);${stub}`);
      const result = check(dir);
      expect(result.status).toBe(1);
      expect(result.stderr).toContain('__corvaleStub');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('refuses an entry script that imports a chunk statically, not one that loads it on first use', () => {
    const dir = mkdtempSync(join(tmpdir(), 'corvale-bundle-'));
    try {
      writeFileSync(join(dir, 'chunk-Settings-x1.js'), 'export const a=1;');
      writeFileSync(join(dir, 'index-abc.js'), 'const v=()=>import("./chunk-Settings-x1.js");v();');
      expect(check(dir).status).toBe(0);
      for (const entry of ['import{a as b}from"./chunk-Settings-x1.js";b();', 'import "./chunk-Settings-x1.js";']) {
        writeFileSync(join(dir, 'index-abc.js'), entry);
        const result = check(dir);
        expect(result.status, entry).toBe(1);
        expect(result.stderr).toContain('imports a chunk at start');
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
