// Type-aware lint of the page and its end-to-end tests: promises nobody waits for, promises
// handed where a plain callback is expected, and switches that miss a case of their union.
import svelte from 'eslint-plugin-svelte';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  // Svelte's parser for components and rune modules; it hands their scripts to TypeScript's.
  ...svelte.configs.base,
  {
    files: ['src/**/*.ts', 'src/**/*.svelte', 'e2e/**/*.ts', 'check-imports.test.ts'],
    languageOptions: {
      parserOptions: {
        parser: tseslint.parser,
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: ['.svelte'],
      },
    },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/switch-exhaustiveness-check': 'error',
    },
  },
  {
    files: ['**/*.ts'],
    ignores: ['**/*.svelte.ts'],
    languageOptions: { parser: tseslint.parser },
  },
);
