// @vitest-environment node
// The rules of the end-to-end harness that need no window: its reads take an element that a
// redraw replaced for "not yet", its waits fail at their deadline, and lint rules keep every
// file of ui/ but the harness off WebDriver's own finders, however reached, and off scripts that
// answer elements (planted texts, linted as files of each kind and place and as the harness, with
// the project's configuration).
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { ESLint } from 'eslint';
import { By, error as webdriverError, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { countOf, eventually, gone, lastRead, located } from './e2e/harness';

/** A read that meets `failures` in turn (an error, or a value), then answers `value` for good. */
function reads<T>(failures: (Error | T)[], value: T): { read: () => Promise<T>; calls: () => number } {
  let calls = 0;
  return {
    read: async () => {
      const step = failures[calls++];
      if (step === undefined) return value;
      if (step instanceof Error) throw step;
      return step;
    },
    calls: () => calls,
  };
}

const stale = () => new webdriverError.StaleElementReferenceError('stale element');
const missing = () => new webdriverError.NoSuchElementError('no such element');

describe("the harness's retrying reads", () => {
  it.each([
    ['a stale element', [stale(), stale()]],
    ['an element not found yet', [missing()]],
    ['both, between values not accepted', [0, stale(), missing(), 1]],
  ] as [string, (Error | number)[]][])('eventually takes %s for "not yet"', async (_, failures) => {
    const { read, calls } = reads(failures, 7);
    expect(await eventually(read, (v) => v === 7)).toBe(7);
    expect(calls()).toBe(failures.length + 1);
  });

  it('eventually fails at its deadline with the last stale error, and at once with any other error', async () => {
    const failed = eventually(() => Promise.reject(stale()), () => true, 300);
    await expect(failed).rejects.toThrow(/gave up after 300 ms; last read failed: stale element/);
    await expect(failed).rejects.toMatchObject({ cause: expect.any(webdriverError.StaleElementReferenceError) });
    const other = reads([new TypeError('a fault of the test'), stale()], 1);
    await expect(eventually(other.read, () => true)).rejects.toBeInstanceOf(TypeError);
    expect(other.calls()).toBe(1);
  });

  it('eventually fails at its deadline with what it waited for and the last value read', async () => {
    const values = reads([1, 2], 3);
    await expect(eventually(values.read, (v) => v === 4, 300)).rejects.toThrow('no read accepted by (v) => v === 4 (gave up after 300 ms; last read: 3)');
    await expect(eventually(async () => ({ saved: false }), (v) => v.saved, 300, 'the save')).rejects.toThrow(
      'the save (gave up after 300 ms; last read: {"saved":false})',
    );
  });

  it('lastRead answers the last value read when none was accepted, and an accepted one at once', async () => {
    const values = reads([1, 2], 3);
    expect(await lastRead(values.read, (v) => v === 4, 300)).toBe(3);
    const early = reads([1], 2);
    expect(await lastRead(early.read, (v) => v === 2, 300)).toBe(2);
    expect(early.calls()).toBe(2);
    await expect(lastRead(() => Promise.reject(missing()), () => true, 300)).rejects.toBeInstanceOf(webdriverError.NoSuchElementError);
  });

  it('the element counts search again after a redraw', async () => {
    const found = [stale(), [1, 2], missing(), [], stale(), [1]];
    let i = 0;
    const driver = {
      findElements: async () => {
        const step = found[i++] ?? [];
        if (step instanceof Error) throw step;
        return step;
      },
    } as unknown as WebDriver;
    const row = By.css('.row');
    expect(await countOf(driver, row)).toBe(2);
    await gone(driver, row);
    await located(driver, row);
    expect(i).toBe(found.length);
    await expect(located(driver, row, 300, 'no row')).rejects.toThrow(/^no row \(gave up after 300 ms; last read: 0\)$/);
  });
});

const eslint = new ESLint({ cwd: import.meta.dirname });

const HEAD = `import { By, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { actOn, countOf, located } from './harness';
declare const driver: WebDriver;
declare const row: WebElement;
`;

const JS_HEAD = `import { By, until } from 'selenium-webdriver';
export const driver = globalThis.driver;
export const row = globalThis.row;
`;

const FINDER_RULES = new Set(['no-restricted-properties', 'no-restricted-imports', 'orvane/no-element-scripts']);

/** The messages of the finder rules for `body` linted as the file `path` (after a head of its kind). */
async function finderMessages(path: string, body: string, head = /\.([mc]?ts|tsx)$/.test(path) ? HEAD : JS_HEAD): Promise<string[]> {
  const [result] = await eslint.lintText(head + body, { filePath: path });
  const broken = result.messages.filter((m) => m.fatal);
  if (broken.length > 0) throw new Error(`${path} did not parse: ${broken[0].message}`);
  return result.messages.filter((m) => m.ruleId !== null && FINDER_RULES.has(m.ruleId)).map((m) => m.message);
}

describe('the e2e finder rule', () => {
  const refused: [string, string][] = [
    ['findElements on the driver', `export const n = driver.findElements(By.css('.row')).then((r) => r.length);`],
    ['findElement on the driver', `export const el = driver.findElement(By.css('.row'));`],
    ['findElement inside an element', `export const del = row.findElement(By.css('.delete'));`],
    ['the finder taken out of the driver', `export const { findElements } = driver;`],
    ['a wait on until.elementLocated', `export const w = driver.wait(until.elementLocated(By.css('.row')), 5000);`],
    ['a wait on until.elementsLocated', `export const w = driver.wait(until.elementsLocated(By.css('.row')), 5000);`],
    ['an alias of until', `const u = until;\nexport const w = driver.wait(u.elementLocated(By.css('.row')), 5000);`],
    ['a locator taken out of until', `const { elementsLocated } = until;\nexport const w = driver.wait(elementsLocated(By.css('.row')), 5000);`],
    [
      'until through a namespace import',
      `import * as wd from 'selenium-webdriver';\nexport const w = driver.wait(wd.until.elementLocated(wd.By.css('.row')), 5000);`,
    ],
    ['until imported under another name', `import { until as wait } from 'selenium-webdriver';\nexport const w = driver.wait(wait.elementsLocated(By.css('.row')));`],
    ['a locator from the module of until', `import { elementLocated } from 'selenium-webdriver/lib/until.js';\nexport const w = driver.wait(elementLocated(By.css('.row')));`],
  ];

  // a test file, helpers of every kind beside it, and helpers elsewhere in ui/ (a TypeScript one
  // the type information covers must exist)
  const files = [
    'e2e/frame.test.ts',
    'e2e/vitest.config.ts',
    'e2e/steps.mts',
    'e2e/steps.tsx',
    'e2e/steps.js',
    'e2e/steps.mjs',
    'e2e/steps.jsx',
    'src/shared/testDom.ts',
    'steps.ts',
    'helpers/steps.mjs',
  ];
  const required: [string, string][] = [
    ['the finder of a required driver', `const { Builder } = require('selenium-webdriver');\nexports.n = new Builder().build().findElements();`],
    ['until of a required module', `const wd = require('selenium-webdriver');\nexports.w = wd.until.elementsLocated(wd.By.css('.row'));`],
  ];

  it.each([
    ...files.flatMap((file) => refused.map(([what, body]) => [file, what, body])),
    ...required.map(([what, body]) => ['e2e/steps.cjs', what, body]),
  ])('refuses in %s %s', async (file, _, body) => {
    const messages = await finderMessages(file, body, file.endsWith('.cjs') ? '' : undefined);
    expect(messages).toHaveLength(1);
    expect(messages[0]).toMatch(/harness/);
  });

  it('lets the harness call the finders its helpers are made of', async () => {
    for (const [, body] of refused) expect(await finderMessages('e2e/harness.ts', body)).toEqual([]);
  });

  // scripts that answer elements, in every way the text of the script or its type can show it
  const answering: [string, string][] = [
    ['a found element', `export const el = driver.executeScript("return document.querySelector('.row')");`],
    ['one of a list', 'export const el = driver.executeScript(`return document.querySelectorAll(".row")[1]`);'],
    ['a filtered list', "export const els = driver.executeScript('return [...document.querySelectorAll(\".row\")].filter((r) => r.offsetParent)');"],
    ['the focused element', `export const el = driver.executeScript('return document.activeElement');`],
    ['an element kept in a name', "export const el = driver.executeScript(\"const row = document.querySelector('.row'); return row;\");"],
    ['an element inside an answer', "export const el = driver.executeScript(\"return { row: document.querySelector('.row'), n: 1 }\");"],
    ['elements mapped to elements', "export const els = driver.executeScript(\"return Array.from(document.querySelectorAll('.row')).map((r) => r.parentElement)\");"],
    ['an element handed in', `export const el = driver.executeScript('return arguments[0]', row);`],
    ['a function script', `export const el = driver.executeScript(() => document.querySelector('.row'));`],
    [
      "an async script's callback",
      "export const el = driver.executeAsyncScript(\"const done = arguments[arguments.length - 1]; requestAnimationFrame(() => done(document.querySelector('.row')));\");",
    ],
    ['a callback taken out of the arguments', "export const el = driver.executeAsyncScript(\"const [sel, done] = arguments; done(document.querySelector(sel));\", '.row');"],
    ['a promise resolved with one', "export const el = driver.executeScript(\"return new Promise((resolve) => setTimeout(() => resolve(document.querySelector('.row')), 10));\");"],
    ['a script in a const', "const FIND = \"return document.querySelector('.row')\";\nexport const el = driver.executeScript(FIND);"],
    ['a local helper that runs its script', "const run = (code) => driver.executeScript(code);\nexport const el = run(\"return document.querySelector('.row')\");"],
    ['a destructured runner', `const { executeScript } = driver;\nexport const el = executeScript('return document.body');`],
  ];
  const typed: [string, string][] = [
    ['told to answer an element', `export const el = driver.executeScript<WebElement>('return 1');`],
    ['taken for elements', `export const els = async () => (await driver.executeScript('return 1')) as WebElement[];`],
  ];
  const unseen: [string, string][] = [
    ['an exported helper that runs any script', `export const run = (code: string) => driver.executeScript(code);`],
    ['a script made at run time', `export const el = driver.executeScript(['return', 'document.body'].join(' '));`],
  ];
  const plainFiles = ['e2e/frame.test.ts', 'e2e/steps.tsx', 'e2e/steps.mjs', 'e2e/steps.jsx', 'src/shared/testDom.ts', 'helpers/steps.js'];
  const typedFiles = ['e2e/frame.test.ts', 'e2e/steps.tsx', 'src/shared/testDom.ts'];

  it.each([
    ...plainFiles.flatMap((file) => answering.map(([what, body]) => [file, what, body, /answers an element/])),
    ...typedFiles.flatMap((file) => typed.map(([what, body]) => [file, what, body, /answers an element/])),
    ...typedFiles.flatMap((file) => unseen.map(([what, body]) => [file, what, body, /so that the lint can see it/])),
  ] as [string, string, string, RegExp][])('refuses in %s a script: %s', async (file, _, body, says) => {
    const messages = await finderMessages(file, body);
    expect(messages).toHaveLength(1);
    expect(messages[0]).toMatch(says);
  });

  it('lets scripts answer what the test reads, and act on elements inside them', async () => {
    const body = `export const reads = [
  driver.executeScript("return document.querySelector('.row').textContent"),
  driver.executeScript('return document.querySelectorAll(".row").length'),
  driver.executeScript("return [...document.querySelectorAll('.row')].map((r) => r.textContent)"),
  driver.executeScript("document.querySelector('.row').click()"),
  driver.executeScript("return document.activeElement === document.querySelector('.row')"),
  driver.executeScript('return arguments[0].textContent.trim()', row),
  driver.executeScript(\`return document.querySelector('[data-id="\${'a'}"]')?.dataset.id ?? null\`),
  driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => done(performance.now()));'),
  driver.executeScript(() => document.querySelectorAll('.row').length),
];
const run = (code: string) => driver.executeScript(code);
export const counted = run("return document.querySelectorAll('.row').length");`;
    expect(await finderMessages('e2e/frame.test.ts', body)).toEqual([]);
    expect(await finderMessages('e2e/harness.ts', answering.map(([, b]) => b).join('\n'))).toEqual([]);
  });

  it('covers every file of ui/ but the harness, and the lint command lints them all', async () => {
    const ui = import.meta.dirname;
    const found: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        if (['node_modules', 'dist', '.git'].includes(entry.name)) continue;
        const path = join(dir, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (/\.([mc]?[jt]s|[jt]sx)$/.test(entry.name) && !entry.name.endsWith('.d.mts') && !entry.name.endsWith('.d.ts')) found.push(relative(ui, path));
      }
    };
    walk(ui);
    expect(found).toContain('e2e/harness.ts');
    for (const file of found) {
      const config = (await eslint.calculateConfigForFile(file)) as { rules?: Record<string, unknown> } | undefined;
      const rules = Object.keys(config?.rules ?? {}).filter((rule) => FINDER_RULES.has(rule));
      expect(rules.sort(), file).toEqual(file === 'e2e/harness.ts' ? [] : [...FINDER_RULES].sort());
    }
    const lint = (JSON.parse(readFileSync(join(ui, 'package.json'), 'utf8')) as { scripts: Record<string, string> }).scripts.lint;
    expect(lint.split(' ')).toContain('.');
  });

  it("lets a test file use the harness's helpers", async () => {
    const body = `export const steps = async () => {
  await located(driver, By.css('.row'), 5000);
  await actOn(driver, By.css('.row'), (el) => el.click());
  return countOf(driver, By.css('.row'));
};`;
    expect(await finderMessages('e2e/frame.test.ts', body)).toEqual([]);
  });
});
