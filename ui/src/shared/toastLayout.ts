// Which toasts the stack shows in the room it has beside or clear of the open dialogs: the
// oldest first, each whole, and never more than a few rows; the others wait, their countdown
// stopped, behind one line that counts them, or out of sight where not even that line fits.
import type { Toast } from './toasts.svelte';

/** The most rows the stack shows at once, at any size: whole toasts and the waiting line. */
export const MOST_ROWS = 3;

export interface Arrangement {
  /** How many toasts, from the oldest, show whole. */
  whole: number;
  /** Whether one line stands for the toasts after them (all of them wait). */
  line: boolean;
}

// a rounding of the measured heights never costs a row
const SLACK = 0.5;

/**
 * Arranges toasts of the given heights (oldest first) in `room` px, `gap` px apart, with
 * `lineHeight` for the line of the waiting ones.
 */
export function arrange(heights: readonly number[], room: number, lineHeight: number, gap: number, rows = MOST_ROWS): Arrangement {
  const used = (count: number) => heights.slice(0, count).reduce((sum, h) => sum + h, 0) + gap * Math.max(0, count - 1);
  if (heights.length <= rows && used(heights.length) <= room + SLACK) return { whole: heights.length, line: false };
  // some wait: the line takes the last row, and the room of a whole toast where it must
  for (let whole = Math.min(heights.length, rows) - 1; whole >= 0; whole--) {
    if (used(whole) + (whole > 0 ? gap : 0) + lineHeight <= room + SLACK) return { whole, line: true };
  }
  return { whole: 0, line: false };
}

/** What the line of waiting toasts shows: the newest error, else the newest, and how many more wait. */
export function waitingLine(waiting: readonly Toast[]): { toast: Toast; more: number } | null {
  const toast = [...waiting].reverse().find((t) => t.kind === 'error') ?? waiting.at(-1);
  return toast ? { toast, more: waiting.length - 1 } : null;
}
