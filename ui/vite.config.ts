import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { textSplit } from './text-split.ts';

export default defineConfig({
  // Absolute asset paths: the shell answers unknown paths ("/a/b") with the page too.
  base: '/',
  plugins: [svelte(), textSplit()],
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'check-imports.test.ts', 'e2e-rules.test.ts'],
    setupFiles: ['src/testSetup.ts'],
    // Generous limits: a loaded machine may be slow, and no test may fail for that alone.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    passWithNoTests: true,
  },
});
