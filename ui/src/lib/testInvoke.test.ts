// @vitest-environment node
// The page units' reading of CI, on the one table of values every language's test of the rule reads.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { isCi } from './testInvoke';

/** The rows of tests/tool_fixture_ci.txt: a value of CI (undefined: unset) and whether it means a CI run. */
function ciTable(): [string | undefined, boolean][] {
  const text = readFileSync(resolve(import.meta.dirname, '../../../tests/tool_fixture_ci.txt'), 'utf8');
  return text
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => {
      const cut = line.lastIndexOf(' ');
      const verdict = line.slice(cut + 1);
      const value: unknown = JSON.parse(line.slice(0, cut));
      if ((verdict !== 'ci' && verdict !== 'not') || (value !== null && typeof value !== 'string'))
        throw new Error(`unreadable line of tool_fixture_ci.txt: ${line}`);
      return [value ?? undefined, verdict === 'ci'];
    });
}

describe('isCi', () => {
  const table = ciTable();

  it('reads a table of every kind of value', () => {
    expect(table.length).toBeGreaterThanOrEqual(8);
    expect(table.map(([, ci]) => ci)).toContain(true);
    expect(table.map(([, ci]) => ci)).toContain(false);
  });

  it.each(table)('CI=%j counts as a CI run: %s', (value, ci) => {
    expect(isCi(value === undefined ? {} : { CI: value })).toBe(ci);
  });
});
