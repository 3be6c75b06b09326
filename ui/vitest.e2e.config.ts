import { defineConfig } from 'vitest/config';

// The Chromium tests: run in Node, one file at a time (each starts a browser).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
