// End-to-end tests: the real application under Xvfb, driven by WebKitWebDriver.
// Run alone with: cd ui && ORVANE_BIN=../build/orvane npx vitest run --config e2e/vitest.config.ts
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    // Generous: a loaded machine is slow, and no test may fail for that alone.
    testTimeout: 180_000,
    hookTimeout: 180_000,
    teardownTimeout: 30_000,
  },
});
