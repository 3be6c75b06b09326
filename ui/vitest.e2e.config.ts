import { defineConfig } from 'vitest/config';

// The Chromium tests: run in Node, one file at a time (each starts a browser).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // expect.poll waits on the page's state; its 1 s default is too short
    // for a browser beside other builds and tests.
    expect: { poll: { timeout: 20_000 } },
  },
});
