// @vitest-environment node
// The lint rule that keeps end-to-end tests off WebDriver's own finders: planted texts, linted as
// a test file and as the harness, with the project's own configuration.
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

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
