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
    include: ['src/**/*.test.ts', 'check-imports.test.ts'],
    setupFiles: ['src/testSetup.ts'],
    passWithNoTests: true,
  },
});
