// Serves the built interface on a loopback port with the headers the
// desktop shell sends: the production policy with the page, nosniff always.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { productionPolicy } from './csp';

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

// The build output the tests load: CORVALE_UI_DIST (the desktop build's
// copy), else ui/dist.
export function distDir(): string {
  const dir = process.env.CORVALE_UI_DIST || fileURLToPath(new URL('../dist', import.meta.url));
  if (!existsSync(join(dir, 'index.html')))
    throw new Error(`no built interface in ${dir}: run "npm run build" or set CORVALE_UI_DIST`);
  return dir;
}

export interface AppServer {
  port: number;
  policy: string;
  close(): Promise<void>;
}

export async function startAppServer(dir = distDir()): Promise<AppServer> {
  const files = new Map<string, Buffer>();
  files.set('/index.html', readFileSync(join(dir, 'index.html')));
  for (const name of readdirSync(join(dir, 'assets')))
    files.set(`/assets/${name}`, readFileSync(join(dir, 'assets', name)));
  // One entry script (assets/index-*.js) and the chunks it loads on first
  // use, the entry first as the shell names them.
  const scripts = [...files.keys()].filter((path) => path.endsWith('.js')).sort();
  const entries = scripts.filter((path) => path.startsWith('/assets/index-'));
  if (entries.length !== 1) throw new Error(`expected one entry script, found ${scripts.join(', ')}`);
  const ordered = [entries[0], ...scripts.filter((path) => path !== entries[0])];
  const policy = productionPolicy(ordered.map((path) => files.get(path)!));

  const server: Server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    const file = files.get(path === '/' ? '/index.html' : path);
    response.setHeader('X-Content-Type-Options', 'nosniff');
    if (!file || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.statusCode = 404;
      response.end();
      return;
    }
    const ext = path === '/' ? '.html' : path.slice(path.lastIndexOf('.'));
    response.setHeader('Content-Type', MIME[ext] ?? 'application/octet-stream');
    if (ext === '.html') response.setHeader('Content-Security-Policy', policy);
    response.end(request.method === 'HEAD' ? undefined : file);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: (server.address() as AddressInfo).port,
    policy,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
