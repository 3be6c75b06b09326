import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { TEXT_MODULES, textsAsJson } from './scripts/textsAsJson';

// The built page runs its entry script from the end of the body, as soon
// as it has loaded: the first frame that index.html holds is painted while
// the script is fetched and parsed. A deferred script in the head keeps the
// page from painting until it has run.
function entryScriptLast(): Plugin {
  return {
    name: 'entry-script-last',
    apply: 'build',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const tag = /[ \t]*<script type="module" crossorigin src="[^"]+"><\/script>\n?/.exec(html);
        if (!tag || !html.includes('</body>')) throw new Error('entry-script-last: no entry script tag or no body end');
        const last = tag[0].trim().replace('<script ', '<script async ');
        return html.replace(tag[0], '').replace('</body>', `  ${last}\n  </body>`);
      },
    },
  };
}

// One page, one entry script, one style sheet and the chunk scripts of the
// views loaded on first use; nothing inline, nothing else emitted (the
// desktop program embeds exactly these files and names every script's hash
// in the page's policy).
export default defineConfig({
  plugins: [react(), entryScriptLast(), textsAsJson(TEXT_MODULES)],
  base: '/',
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/chunk-[name]-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  // The suite runs beside other builds and tests (ctest -j): a generous
  // per-test limit keeps a loaded machine from failing CPU-heavy cases.
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.ts'],
    setupFiles: ['src/testSetup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
