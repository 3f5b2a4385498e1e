// For page units: where the real orvane-invoke is, and whether the tests that ask it run.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

export const invokeTool = process.env.ORVANE_INVOKE ?? resolve(import.meta.dirname, '../../../build/orvane-invoke');

const notBuilt = `orvane-invoke is not built at ${invokeTool} (set ORVANE_INVOKE or build ../build)`;

/** A CI run: `CI` set to anything but "", "0" or "false". */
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
