// The arrangement of the toasts in the room the dialogs leave: whole toasts from the oldest, at
// most a few rows, and one line for the waiting ones where it fits.
import { describe, expect, it } from 'vitest';
import { arrange, MOST_ROWS, waitingLine } from './toastLayout';
import type { Toast } from './toasts.svelte';

const GAP = 8;
const LINE = 30;

describe('arrange', () => {
  it.each([
    ['no toasts', [], 500, { whole: 0, line: false }],
    ['all fit', [40, 40], 500, { whole: 2, line: false }],
    ['as many as the rows, exactly the room', [40, 40, 40], 40 * 3 + 2 * GAP, { whole: 3, line: false }],
    ['one more than the rows: the last row counts the rest', [40, 40, 40, 40], 1000, { whole: 2, line: true }],
    ['a pixel short for the third: two whole and the line', [40, 40, 40], 40 * 3 + 2 * GAP - 1, { whole: 2, line: true }],
    ['room for one whole and the line', [40, 40], 40 + GAP + LINE, { whole: 1, line: true }],
    ['room for one whole but not the line too', [40, 40], 40 + GAP + LINE - 1, { whole: 0, line: true }],
    ['a tall first one waits in the line', [200, 40], 150, { whole: 0, line: true }],
    ['a single toast too tall for the room, shown as its line', [200], 100, { whole: 0, line: true }],
    ['no room for the line: all wait out of sight', [40, 40], LINE - 1, { whole: 0, line: false }],
    ['no room at all', [40], 0, { whole: 0, line: false }],
  ])('%s', (_label, heights, room, expected) => {
    expect(arrange(heights, room, LINE, GAP)).toEqual(expected);
  });

  // Any heights and room: what shows fits, stays within the rows, and no more could show.
  it('shows what fits and no less, over generated rooms and heights', () => {
    const seed = Number(process.env.TOAST_SEED ?? Date.now() % 100_000);
    let state = seed;
    const next = (n: number) => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state % n;
    };
    const used = (heights: number[], whole: number, line: boolean) =>
      heights.slice(0, whole).reduce((a, h) => a + h, 0) + (line ? LINE : 0) + GAP * Math.max(0, whole + (line ? 1 : 0) - 1);
    for (let round = 0; round < 2000; round++) {
      const heights = Array.from({ length: next(7) }, () => 20 + next(120));
      const room = next(400);
      const { whole, line } = arrange(heights, room, LINE, GAP);
      const context = `seed ${seed}, round ${round}: ${JSON.stringify({ heights, room, whole, line })}`;
      expect(whole + (line ? 1 : 0), context).toBeLessThanOrEqual(MOST_ROWS);
      expect(whole, context).toBeLessThanOrEqual(heights.length);
      // the line only when some wait; none wait unseen where the line would fit
      expect(line && whole === heights.length, context).toBe(false);
      if (whole < heights.length && !line) expect(LINE > room, context).toBe(true);
      if (whole > 0 || line) expect(used(heights, whole, line), context).toBeLessThanOrEqual(room + 0.5);
      // one more whole toast would not fit: with the line still needed, or as the last
      if (whole < heights.length && whole < MOST_ROWS) {
        const last = whole + 1 === heights.length;
        const grown = last ? used(heights, whole + 1, false) : whole + 2 <= MOST_ROWS ? used(heights, whole + 1, true) : Infinity;
        expect(grown, context).toBeGreaterThan(room + 0.5);
      }
    }
  });
});

describe('waitingLine', () => {
  const t = (id: number, kind: Toast['kind']): Toast => ({ id, kind, message: `m${id}` });

  it.each([
    ['none waits', [], null],
    ['one: itself, none more', [t(1, 'info')], { toast: t(1, 'info'), more: 0 }],
    ['the newest', [t(1, 'info'), t(2, 'success'), t(3, 'info')], { toast: t(3, 'info'), more: 2 }],
    ['the newest error before newer notices', [t(1, 'error'), t(2, 'error'), t(3, 'success')], { toast: t(2, 'error'), more: 2 }],
  ])('%s', (_label, waiting, expected) => {
    expect(waitingLine(waiting)).toEqual(expected);
  });
});
