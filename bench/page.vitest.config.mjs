// Benchmarks of the page in the real window; they print figures and assert nothing about time.
// Run: cd ui && ORVANE_BIN=$PWD/../build/orvane npx vitest run --config ../bench/page.vitest.config.mjs
// A plain object: this folder has no node_modules of its own.
export default {
  test: {
    root: import.meta.dirname,
    include: ['*_bench.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
};
