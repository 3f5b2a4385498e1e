// The task board's fixed lists and its drop rule.
import type { Task } from '../lib/types';

export const COLUMNS = ['todo', 'doing', 'done'] as const;
export const RECURRENCES = ['daily', 'weekly', 'biweekly', 'monthly'] as const;
/** Points of a done task. */
export const TASK_POINTS = 5;

/**
 * The task a drop on `column` moves, or null when nothing is to be sent: the id from the
 * drag data, else the remembered one; an unknown id or a card already in that column sends nothing.
 */
export function dropMove(tasks: readonly Task[], dataId: string, rememberedId: string | null, column: string): Task | null {
  const id = dataId !== '' ? dataId : rememberedId;
  if (!id) return null;
  const task = tasks.find((t) => t.id === id);
  if (!task || task.boardColumn === column) return null;
  return task;
}

