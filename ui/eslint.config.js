// Type-aware lint of the page and its end-to-end tests: promises nobody waits for, promises
// handed where a plain callback is expected, and switches that miss a case of their union.
// End-to-end tests find elements only through the harness, whose helpers find them again after
// a redraw: WebDriver's own finders throw on an element the page replaced meanwhile.
import svelte from 'eslint-plugin-svelte';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  // Svelte's parser for components and rune modules; it hands their scripts to TypeScript's.
  ...svelte.configs.base,
  {
    files: ['src/**/*.ts', 'src/**/*.svelte', 'e2e/**/*.ts', 'check-imports.test.ts', 'e2e-rules.test.ts'],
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
    // Every file of e2e/ but the harness, whatever its kind: a plain-JavaScript helper too.
    files: ['e2e/**/*.{ts,mts,cts,js,mjs,cjs}'],
    ignores: ['e2e/harness.ts'],
    rules: {
      // By any object (the driver, an element, a namespace import, an alias of `until`), and taken
      // out by destructuring: the name is what is refused.
      'no-restricted-properties': [
        'error',
        ...['findElement', 'findElements'].map((property) => ({
          property,
          message: 'Find elements through the harness (actOn, clickFresh, fresh, countOf, located, eventually): they find them again after a redraw.',
        })),
        ...['elementLocated', 'elementsLocated'].map((property) => ({
          property,
          message: "Wait with the harness's located / waitForCount / gone: driver.wait fails on a redraw during the search.",
        })),
      ],
      // selenium-webdriver's own modules hand out the same finders and locators by name.
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['selenium-webdriver/*'],
              message: "Import from 'selenium-webdriver' itself, and find elements through the harness: its helpers find them again after a redraw.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ['**/*.{ts,mts,cts}'],
    ignores: ['**/*.svelte.ts'],
    languageOptions: { parser: tseslint.parser },
  },
);
