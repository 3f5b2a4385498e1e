// For page units: where the real orvane-invoke is, whether the tests that ask it run, and a way
// to ask it.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const invokeTool = process.env.ORVANE_INVOKE ?? resolve(import.meta.dirname, '../../../build/orvane-invoke');

const notBuilt = `orvane-invoke is not built at ${invokeTool} (set ORVANE_INVOKE or build ../build)`;

/** A CI run: `CI` set to anything but "", "0" or "false" (any case, spaces around ignored). */
export function isCi(env: NodeJS.ProcessEnv = process.env): boolean {
  const ci = (env.CI ?? '').trim().toLowerCase();
  return ci !== '' && ci !== '0' && ci !== 'false';
}

/**
 * Why the tests that ask orvane-invoke skip, or null when they run. Under CI they never skip: the
 * test command builds it first, so there a missing one fails them instead of passing unseen.
 */
export const missingInvoke: string | null = existsSync(invokeTool) || isCi() ? null : notBuilt;

/** The tool's path; throws, naming it, when it is missing although the tests run (under CI). */
export function requireInvoke(): string {
  if (!existsSync(invokeTool)) throw new Error(`${notBuilt}; under CI the tests that need it fail rather than skip`);
  return invokeTool;
}

export type InvokeAnswer<T = unknown> = { ok?: T; err?: string };

/**
 * Sends `lines` (requests, or the tool's own lines such as `{"rank_table": null}`), one a line, to
 * the real orvane-invoke on a fresh data folder of its own; answers its answers in order (events and
 * notifications left out). Throws, with what the tool printed, when it answers fewer than it was sent.
 */
export function askInvoke<T = unknown>(lines: object[]): InvokeAnswer<T>[] {
  const tool = requireInvoke();
  const dir = mkdtempSync(join(tmpdir(), 'orvane-invoke-'));
  try {
    const run = spawnSync(tool, ['--data-dir', dir], {
      input: lines.map((line) => JSON.stringify(line) + '\n').join(''),
      encoding: 'utf8',
      timeout: 120_000,
      maxBuffer: 64 << 20,
      env: { ...process.env, XDG_DATA_HOME: dir },
    });
    const answers = run.stdout
      .split('\n')
      .filter((line) => line.startsWith('{"ok"') || line.startsWith('{"err"'))
      .map((line) => JSON.parse(line) as InvokeAnswer<T>);
    if (answers.length !== lines.length)
      throw new Error(`${tool} answered ${answers.length} of ${lines.length} lines (a stale build?): ${run.stdout.slice(-2000)} ${run.stderr} ${String(run.error ?? '')}`);
    return answers;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
