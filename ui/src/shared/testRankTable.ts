// For page units: the rank ladder and the points as the back end counts them, asked of the real
// orvane-invoke, so that the page's copy (ranks.ts) and the numbers of its tests have one source.
import { askInvoke, missingInvoke } from '../lib/testInvoke';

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
  const [answer] = askInvoke<BackEndRankTable>([{ rank_table: null }]);
  if (!answer.ok) throw new Error(`orvane-invoke gave no rank table: ${JSON.stringify(answer)}`);
  return answer.ok;
}

let table: BackEndRankTable | null = null;

/** The back end's table, read once per file; only for tests that skip on `missingTable`. */
export function backEndRanks(): BackEndRankTable {
  table ??= readTable();
  return table;
}
