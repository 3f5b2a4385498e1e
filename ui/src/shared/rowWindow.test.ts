import { describe, expect, it } from 'vitest';
import { firstRowAt, firstView, rowOffsets, windowEntries, type RowPlace, type WindowEntry } from './rowWindow.svelte';

const keys = (n: number) => Array.from({ length: n }, (_, i) => `k${i}`);
const drawn = (entries: WindowEntry[]) => entries.filter((e) => e.kind === 'row').map((e) => e.index);
const gaps = (entries: WindowEntry[]) => entries.filter((e) => e.kind === 'gap').map((e) => (e.kind === 'gap' ? e.height : 0));
// What the entries occupy in a column with `gap` between neighbours.
const laidOut = (entries: WindowEntry[], height: (i: number) => number, gap: number) =>
  entries.reduce((sum, e) => sum + (e.kind === 'gap' ? e.height : height(e.index)), 0) + gap * (entries.length - 1);

describe('windowEntries', () => {
  const uneven = (i: number) => (i % 5 === 0 ? 120 : 40);
  const cases: {
    name: string;
    n: number;
    height: (i: number) => number;
    gap: number;
    view: { top: number; height: number };
    margin: number;
    pinned?: number[];
    rows: number[];
    gaps: number[];
  }[] = [
    { name: 'a list shorter than the view draws every row', n: 3, height: () => 40, gap: 4, view: { top: 0, height: 500 }, margin: 0, rows: [0, 1, 2], gaps: [] },
    { name: 'at the top: the rows in view, one gap for the rest', n: 100, height: () => 40, gap: 4, view: { top: 0, height: 200 }, margin: 0, rows: [0, 1, 2, 3, 4], gaps: [44 * 95 - 4] },
    { name: 'in the middle: a gap above puts row 10 at 440', n: 100, height: () => 40, gap: 4, view: { top: 440, height: 88 }, margin: 0, rows: [10, 11, 12], gaps: [436, 44 * 87 - 4] },
    { name: 'the margin draws rows beyond both edges', n: 100, height: () => 40, gap: 4, view: { top: 440, height: 88 }, margin: 88, rows: [8, 9, 10, 11, 12, 13, 14], gaps: [348, 44 * 85 - 4] },
    { name: 'the list below the view top (negative top) still starts at row 0', n: 100, height: () => 40, gap: 0, view: { top: -300, height: 400 }, margin: 0, rows: [0, 1, 2], gaps: [40 * 97] },
    { name: 'scrolled past the end leaves only the gap', n: 10, height: () => 40, gap: 0, view: { top: 1000, height: 100 }, margin: 0, rows: [], gaps: [400] },
    { name: 'a pinned row far above stays drawn between gaps', n: 100, height: () => 40, gap: 4, view: { top: 440, height: 40 }, margin: 0, pinned: [1], rows: [1, 10], gaps: [40, 44 * 8 - 4, 44 * 89 - 4] },
    { name: 'a pinned row inside the window is drawn once', n: 100, height: () => 40, gap: 4, view: { top: 0, height: 80 }, margin: 0, pinned: [1], rows: [0, 1], gaps: [44 * 98 - 4] },
    { name: 'an unknown pin (-1) is ignored', n: 5, height: () => 40, gap: 0, view: { top: 0, height: 39 }, margin: 0, pinned: [-1], rows: [0], gaps: [160] },
    { name: 'a view starting on the last row draws it alone', n: 10, height: () => 40, gap: 4, view: { top: 44 * 9 + 39, height: 100 }, margin: 0, rows: [9], gaps: [44 * 9 - 4] },
    { name: 'a view ending on the first row draws it alone', n: 10, height: () => 40, gap: 4, view: { top: -100, height: 100 }, margin: 0, rows: [0], gaps: [44 * 9 - 4] },
    { name: 'a view inside the space between two rows draws neither', n: 10, height: () => 40, gap: 4, view: { top: 41, height: 2 }, margin: 0, rows: [], gaps: [44 * 10 - 4] },
    { name: 'pins on both sides, one given twice, each drawn once', n: 100, height: () => 40, gap: 0, view: { top: 401, height: 38 }, margin: 0, pinned: [99, 3, 99, 10], rows: [3, 10, 99], gaps: [120, 240, 40 * 88] },
    { name: 'rows of differing heights', n: 20, height: uneven, gap: 6, view: { top: 200, height: 100 }, margin: 0, rows: [2, 3, 4], gaps: [120 + 40 + 6, 924] },
  ];

  for (const c of cases) {
    it(c.name, () => {
      const entries = windowEntries(keys(c.n), c.height, c.gap, c.view, c.margin, c.pinned);
      expect(drawn(entries)).toEqual(c.rows);
      expect(gaps(entries)).toEqual(c.gaps);
      // Whatever is drawn, the list keeps the height of all its rows.
      let full = 0;
      for (let i = 0; i < c.n; i++) full += c.height(i);
      expect(laidOut(entries, c.height, c.gap)).toBe(full + c.gap * (c.n - 1));
      // Each key once, rows in order.
      expect(new Set(entries.map((e) => e.key)).size).toBe(entries.length);
      expect(drawn(entries)).toEqual([...drawn(entries)].sort((a, b) => a - b));
    });
  }

  it('an empty list has no entries', () => {
    expect(windowEntries([], () => 40, 4, { top: 0, height: 100 }, 100)).toEqual([]);
  });
});

describe('firstRowAt', () => {
  // Rows 40 px high, 4 apart: row i spans [44i, 44i + 40].
  const cases: { name: string; n: number; height?: (i: number) => number; gap?: number; top: number; first: number }[] = [
    { name: 'no rows', n: 0, top: 100, first: 0 },
    { name: 'a single row, view past it', n: 1, top: 100, first: 0 },
    { name: 'above the list', n: 10, top: -50, first: 0 },
    { name: 'at the top', n: 10, top: 0, first: 0 },
    { name: "on row 0's bottom edge", n: 10, top: 40, first: 0 },
    { name: 'in the gap after row 0', n: 10, top: 41, first: 1 },
    { name: 'inside row 5', n: 10, top: 44 * 5 + 10, first: 5 },
    { name: "on the last row's bottom edge", n: 10, top: 44 * 9 + 40, first: 9 },
    { name: 'past the end: the last row', n: 10, top: 5000, first: 9 },
    { name: 'differing heights, no gap', n: 6, height: (i) => (i % 2 ? 100 : 10), gap: 0, top: 115, first: 2 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const gap = c.gap ?? 4;
      expect(firstRowAt(rowOffsets(c.n, c.height ?? (() => 40), gap), gap, c.top)).toBe(c.first);
    });
  }
});

describe('firstView', () => {
  // Rows 40 px high, 4 apart, in a window 760 px high.
  const cases: { name: string; place?: RowPlace; rows: number }[] = [
    { name: 'never placed: a window height of rows from the top', rows: 18 },
    { name: 'a place never written counts as none', place: { offset: 0, height: 0 }, rows: 18 },
    // 340 px of the view below the list's top, and a quarter of the view (176 px) beyond: 516 px.
    { name: 'the list low in its view: the rows down to its bottom and a quarter more', place: { offset: 365, height: 340 + 365 }, rows: 12 },
    { name: 'the list at the top of a shorter view', place: { offset: 0, height: 400 }, rows: 12 },
    { name: 'the list below its view: no row', place: { offset: 900, height: 400 }, rows: 0 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const { view, margin } = firstView(c.place, 760);
      const entries = windowEntries(keys(100), () => 40, 4, view, margin);
      expect(drawn(entries)).toEqual(Array.from({ length: c.rows }, (_, i) => i));
    });
  }
});
