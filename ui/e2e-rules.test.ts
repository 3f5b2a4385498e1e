// @vitest-environment node
// The rules of the end-to-end harness that need no window: its reads take an element that a
// redraw replaced for "not yet", and a lint rule keeps test files off WebDriver's own finders
// (planted texts, linted as a test file and as the harness, with the project's configuration).
import { ESLint } from 'eslint';
import { By, error as webdriverError, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { countOf, eventually, gone, located } from './e2e/harness';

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

  it('eventually throws the last stale error at its deadline, and any other error at once', async () => {
    await expect(eventually(() => Promise.reject(stale()), () => true, 300)).rejects.toBeInstanceOf(webdriverError.StaleElementReferenceError);
    const other = reads([new TypeError('a fault of the test'), stale()], 1);
    await expect(eventually(other.read, () => true)).rejects.toBeInstanceOf(TypeError);
    expect(other.calls()).toBe(1);
  });

  it('eventually answers the last value read when none was accepted', async () => {
    expect(await eventually(async () => 3, (v) => v === 4, 300)).toBe(3);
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
    await expect(located(driver, row, 300, 'no row')).rejects.toThrow(/no row/);
  });
});

const eslint = new ESLint({ cwd: import.meta.dirname });

const HEAD = `import { By, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { actOn, countOf, located } from './harness';
declare const driver: WebDriver;
declare const row: WebElement;
`;

/** The messages of the finder rule for `body` linted as the file `path`. */
async function finderMessages(path: string, body: string): Promise<string[]> {
  const [result] = await eslint.lintText(HEAD + body, { filePath: path });
  return result.messages.filter((m) => m.ruleId === 'no-restricted-properties').map((m) => m.message);
}

describe('the e2e finder rule', () => {
  const refused: [string, string][] = [
    ['findElements on the driver', `export const n = driver.findElements(By.css('.row')).then((r) => r.length);`],
    ['findElement on the driver', `export const el = driver.findElement(By.css('.row'));`],
    ['findElement inside an element', `export const del = row.findElement(By.css('.delete'));`],
    ['the finder taken out of the driver', `export const { findElements } = driver;`],
    ['a wait on until.elementLocated', `export const w = driver.wait(until.elementLocated(By.css('.row')), 5000);`],
    ['a wait on until.elementsLocated', `export const w = driver.wait(until.elementsLocated(By.css('.row')), 5000);`],
  ];

  it.each(refused)('refuses %s in a test file', async (_, body) => {
    const messages = await finderMessages('e2e/frame.test.ts', body);
    expect(messages).toHaveLength(1);
    expect(messages[0]).toMatch(/harness/);
  });

  it('lets the harness call the finders its helpers are made of', async () => {
    for (const [, body] of refused) expect(await finderMessages('e2e/harness.ts', body)).toEqual([]);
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
