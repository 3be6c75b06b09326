import { defineConfig } from 'vitest/config';

// The scroll benchmark (npm run bench:fling): a browser run in Node, not
// part of the test suite.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/**/*.bench-e2e.ts'],
    testTimeout: 300_000,
    hookTimeout: 60_000,
  },
});
