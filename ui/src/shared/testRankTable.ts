// For page units: the rank ladder and the points as the back end counts them, asked of the real
// orvane-invoke, so that the page's copy (ranks.ts) and the numbers of its tests have one source.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { missingInvoke, requireInvoke } from '../lib/testInvoke';

export interface BackEndRankTable {
  /** The 24 ranks in ladder order. */
  ranks: { label: string; threshold: number }[];
  milestones: number[];
  taskPoints: number;
  /** By priority (-1 to 9), the points of each milestone in the order of `milestones`. */
  milestonePoints: { priority: number; points: number[] }[];
}

/** Why the tests that need the table skip (never under CI), or null when they run. */
export const missingTable = missingInvoke;

function readTable(): BackEndRankTable {
  const invokeTool = requireInvoke();
  const dir = mkdtempSync(join(tmpdir(), 'orvane-ranks-'));
  try {
    const run = spawnSync(invokeTool, ['--data-dir', dir], {
      input: '{"rank_table":null}\n',
      encoding: 'utf8',
      timeout: 120_000,
      env: { ...process.env, XDG_DATA_HOME: dir },
    });
    const answer = run.stdout
      .split('\n')
      .filter((line) => line.startsWith('{"ok"') || line.startsWith('{"err"'))
      .map((line) => JSON.parse(line) as { ok?: BackEndRankTable; err?: string })[0];
    if (!answer?.ok) throw new Error(`${invokeTool} gave no rank table (a stale build?): ${run.stdout} ${run.stderr} ${String(run.error ?? '')}`);
    return answer.ok;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

let table: BackEndRankTable | null = null;

/** The back end's table, read once per file; only for tests that skip on `missingTable`. */
export function backEndRanks(): BackEndRankTable {
  table ??= readTable();
  return table;
}
