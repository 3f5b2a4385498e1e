// The units that ask the real orvane-invoke, run once more in a Vitest of their own with the tool
// missing: on a developer's machine they skip, under CI they fail, since there it is always built.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const ui = resolve(import.meta.dirname, '../..');

// each file with the name of its cases that need the tool; the files' other cases must still pass
const FILES: Record<string, RegExp> = {
  'src/shared/ranks.test.ts': /^the back end's ladder and points /,
  'src/projects/progress.test.ts': /^milestone points /,
  'src/projects/ProjectDetail.test.ts': /shows the points the back end awards$/,
  'src/rewards/widgets.test.ts': /shows the scoring table with the back end numbers$/,
  'src/lib/commands.test.ts': /every wrapped command is known to the back end$/,
  'src/settings/settingsValues.test.ts': /^the back end's choices /,
};

interface Report {
  testResults: { name: string; assertionResults: { fullName: string; status: string; failureMessages: string[] }[] }[];
}

/** Each file's cases as [needs the tool, status, failure text], run with `CI` as given. */
function runWithoutTool(ci: string | undefined) {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-skips-'));
  try {
    const out = join(dir, 'report.json');
    const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('VITEST') && k !== 'CI'));
    const run = spawnSync(
      process.execPath,
      [join(ui, 'node_modules/vitest/vitest.mjs'), 'run', '--reporter=json', `--outputFile=${out}`, ...Object.keys(FILES)],
      { cwd: ui, encoding: 'utf8', env: { ...env, ORVANE_INVOKE: join(dir, 'no-orvane-invoke'), ...(ci === undefined ? {} : { CI: ci }) } },
    );
    const report = JSON.parse(readFileSync(out, 'utf8')) as Report;
    const files = Object.fromEntries(
      report.testResults.map((file) => {
        const name = relative(ui, file.name);
        const needs = FILES[name];
        return [name, file.assertionResults.map((c) => [needs.test(c.fullName), c.status, c.failureMessages.join('\n')] as const)];
      }),
    );
    return { status: run.status, files };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('the units that ask orvane-invoke, without it', () => {
  it.each([
    ['a developer', undefined, 'skipped', 0],
    ['CI', 'true', 'failed', 1],
  ])('on the machine of %s (CI=%s) are %s', (_, ci, expected, exitCode) => {
    const { status, files } = runWithoutTool(ci);
    expect(Object.keys(files).sort()).toEqual(Object.keys(FILES).sort());
    for (const [name, cases] of Object.entries(files)) {
      const needing = cases.filter(([needs]) => needs);
      expect(needing.length, name).toBeGreaterThan(0);
      expect(needing.map(([, s]) => s), name).toEqual(needing.map(() => expected));
      if (expected === 'failed') for (const [, , failure] of needing) expect(failure, name).toContain('orvane-invoke is not built');
      expect(cases.filter(([needs]) => !needs).map(([, s]) => s), name).not.toContain('failed');
    }
    expect(status).toBe(exitCode);
  }, 300_000);
});
