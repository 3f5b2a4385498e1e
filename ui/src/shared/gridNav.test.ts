// The keyboard of the lists: one Tab stop, arrows between rows and along a row's buttons, a row
// not drawn yet revealed before it takes the focus.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { boardNav, cardTarget, gridNav, rowTarget, type GridNavOptions } from './gridNav';
import { settle } from './testControls';

/** A grid of rows keyed "r0".."rN", each with `cells` buttons; `drawn` says which rows exist at first. */
function fixture(count: number, options: Partial<GridNavOptions> & { drawn?: (i: number) => boolean; cells?: (i: number) => number } = {}) {
  const node = document.createElement('div');
  node.setAttribute('role', 'grid');
  document.body.append(node);
  const keys = Array.from({ length: count }, (_, i) => `r${i}`);
  const row = (i: number) => {
    const r = document.createElement('div');
    r.setAttribute('role', 'row');
    r.dataset.rowKey = keys[i];
    for (let c = 0; c < (options.cells?.(i) ?? 2); c++) {
      const b = document.createElement('button');
      b.dataset.cell = '';
      b.textContent = `${keys[i]}.${c}`;
      r.append(b);
    }
    return r;
  };
  keys.forEach((_, i) => {
    if (options.drawn?.(i) ?? true) node.append(row(i));
  });
  const reveal = vi.fn((key: string) => node.append(row(keys.indexOf(key))));
  const action = gridNav(node, { keys, reveal, ...options });
  const stops = () => [...node.querySelectorAll('[tabindex="0"]')].map((e) => e.textContent);
  const focused = () => document.activeElement?.textContent;
  const press = (key: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
    (document.activeElement ?? node).dispatchEvent(event);
    return event;
  };
  const cell = (text: string) => [...node.querySelectorAll<HTMLElement>('[data-cell]')].find((b) => b.textContent === text)!;
  return { node, keys, action, stops, focused, press, cell, reveal };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('rowTarget', () => {
  it.each([
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, null],
    ['ArrowUp', 0, 3, null],
    ['ArrowUp', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['End', 0, 0, null],
    ['a', 1, 3, null],
  ])('%s from row %i of %i goes to %j', (key, index, count, expected) => {
    expect(rowTarget(key, index, count)).toBe(expected);
  });
});

describe('gridNav', () => {
  it('keeps one Tab stop: the current row, else the first; it follows the focus along a row', async () => {
    const f = fixture(3, { current: 'r1' });
    expect(f.stops()).toEqual(['r1.0']);
    f.action.update({ keys: f.keys, current: null });
    expect(f.stops()).toEqual(['r0.0']);
    f.cell('r2.1').focus();
    await settle();
    expect(f.stops()).toEqual(['r2.1']);
    // a selection made elsewhere while the focus is in the list leaves the stop where it is
    f.action.update({ keys: f.keys, current: 'r0' });
    expect(f.stops()).toEqual(['r2.1']);
  });

  it('moves between rows in the same column, along a row, and to the ends', async () => {
    const f = fixture(4, { cells: (i) => (i === 2 ? 1 : 2) });
    f.cell('r0.0').focus();
    const steps: [string, string][] = [
      ['ArrowRight', 'r0.1'],
      ['ArrowRight', 'r0.1'],
      ['ArrowDown', 'r1.1'],
      ['ArrowDown', 'r2.0'], // a row with one button: its last
      ['ArrowDown', 'r3.0'],
      ['ArrowDown', 'r3.0'],
      ['Home', 'r0.0'],
      ['End', 'r3.0'],
      ['ArrowUp', 'r2.0'],
      ['ArrowLeft', 'r2.0'],
    ];
    for (const [key, expected] of steps) {
      const event = f.press(key);
      await settle();
      expect(event.defaultPrevented, key).toBe(true);
      expect(f.focused(), `after ${key}`).toBe(expected);
      expect(f.stops()).toEqual([expected]);
    }
    // Tab and keys with modifiers are the page's
    expect(f.press('Tab').defaultPrevented).toBe(false);
    expect(f.press('ArrowDown', { shiftKey: true }).defaultPrevented).toBe(false);
  });

  it('has a row drawn before it takes the focus (a windowed list)', async () => {
    const f = fixture(50, { drawn: (i) => i < 5 });
    f.cell('r0.0').focus();
    f.press('End');
    await vi.waitFor(() => expect(f.focused()).toBe('r49.0'));
    expect(f.reveal).toHaveBeenCalledExactlyOnceWith('r49');
  });

  it('leaves the keys of a field in a row to the field', async () => {
    const f = fixture(2);
    const input = document.createElement('input');
    f.node.querySelector('[data-row-key="r0"]')!.append(input);
    input.focus();
    expect(f.press('ArrowDown').defaultPrevented).toBe(false);
    expect(f.press('Home').defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(input);
  });

  it('gives rows drawn later their place outside the tab order', async () => {
    const f = fixture(2);
    const late = document.createElement('div');
    late.setAttribute('role', 'row');
    late.dataset.rowKey = 'r9';
    late.innerHTML = '<button data-cell>r9.0</button>';
    f.node.append(late);
    await settle();
    expect(late.querySelector('button')!.getAttribute('tabindex')).toBe('-1');
    expect(f.stops()).toEqual(['r0.0']);
  });
});

describe('cardTarget', () => {
  // columns of 3, 0 and 2 cards
  const counts = [3, 0, 2];
  it.each([
    ['ArrowDown', 0, 1, { column: 0, index: 2 }],
    ['ArrowDown', 0, 2, null],
    ['ArrowUp', 2, 0, null],
    ['Home', 0, 2, { column: 0, index: 0 }],
    ['End', 2, 0, { column: 2, index: 1 }],
    // the empty column between is passed over; the place is kept within the column reached
    ['ArrowRight', 0, 2, { column: 2, index: 1 }],
    ['ArrowRight', 0, 0, { column: 2, index: 0 }],
    ['ArrowLeft', 2, 1, { column: 0, index: 1 }],
    ['ArrowLeft', 0, 1, null],
    ['ArrowRight', 2, 0, null],
    ['Enter', 0, 0, null],
  ])('%s from card %i of column %i', (key, column, index, expected) => {
    expect(cardTarget(key, { column, index }, counts)).toEqual(expected);
  });
});

describe('boardNav', () => {
  /** Columns of cards keyed "c<column>.<index>", each card with a button; `drawn` says which cards exist at first. */
  function board(counts: number[], drawn: (column: number, index: number) => boolean = () => true) {
    const node = document.createElement('div');
    document.body.append(node);
    const columns = counts.map((n, c) => Array.from({ length: n }, (_, i) => `c${c}.${i}`));
    const lists = columns.map(() => node.appendChild(document.createElement('ul')));
    const card = (c: number, i: number) => {
      const li = document.createElement('li');
      li.dataset.card = '';
      li.dataset.rowKey = columns[c][i];
      li.textContent = columns[c][i];
      const button = document.createElement('button');
      button.textContent = `${columns[c][i]} edit`;
      li.append(button);
      return li;
    };
    columns.forEach((keys, c) => keys.forEach((_, i) => drawn(c, i) && lists[c].append(card(c, i))));
    const reveal = vi.fn((c: number, key: string) => lists[c].append(card(c, columns[c].indexOf(key))));
    const cardKey = vi.fn<(event: KeyboardEvent, key: string) => void>();
    boardNav(node, { columns, reveal, cardKey });
    const stops = () => [...node.querySelectorAll<HTMLElement>('[tabindex="0"]')].map((e) => e.dataset.rowKey);
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.rowKey;
    const press = (key: string, init: KeyboardEventInit = {}) => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
      document.activeElement!.dispatchEvent(event);
      return event;
    };
    const focus = (key: string) => node.querySelector<HTMLElement>(`[data-row-key="${key}"]`)!.focus();
    return { node, stops, focused, press, focus, reveal, cardKey };
  }

  it('is one Tab stop, the first card, then the card last focused', async () => {
    const b = board([2, 0, 3]);
    expect(b.stops()).toEqual(['c0.0']);
    b.focus('c2.1');
    await settle();
    expect(b.stops()).toEqual(['c2.1']);
  });

  it('walks the cards of a column and across columns with the arrows, Home and End', async () => {
    const b = board([2, 0, 3]);
    b.focus('c0.0');
    const walked: (string | undefined)[] = [];
    for (const key of ['ArrowDown', 'ArrowRight', 'End', 'ArrowUp', 'Home', 'ArrowLeft', 'ArrowUp']) {
      expect(b.press(key).defaultPrevented).toBe(true);
      await settle();
      walked.push(b.focused());
    }
    expect(walked).toEqual(['c0.1', 'c2.1', 'c2.2', 'c2.1', 'c2.0', 'c0.0', 'c0.0']);
    expect(b.stops()).toEqual(['c0.0']);
    expect(b.cardKey).not.toHaveBeenCalled();
  });

  it('draws a card not drawn yet before it takes the focus', async () => {
    const b = board([1, 30], (c, i) => c === 0 || i < 5);
    b.focus('c1.4');
    b.press('End');
    await settle();
    expect(b.reveal).toHaveBeenCalledWith(1, 'c1.29');
    expect(b.focused()).toBe('c1.29');
  });

  it('hands every other key on a card, and any with a modifier, to the card; none from its buttons', async () => {
    const b = board([2, 2]);
    b.focus('c0.1');
    b.press('ArrowRight', { ctrlKey: true });
    b.press('Enter');
    b.press('ArrowDown', { shiftKey: true });
    expect(b.cardKey.mock.calls.map(([event, key]) => [event.key, event.ctrlKey, key])).toEqual([
      ['ArrowRight', true, 'c0.1'],
      ['Enter', false, 'c0.1'],
      ['ArrowDown', false, 'c0.1'],
    ]);
    expect(b.focused()).toBe('c0.1');
    b.node.querySelector<HTMLElement>('[data-row-key="c0.1"] button')!.focus();
    expect(b.press('ArrowUp').defaultPrevented).toBe(false);
    expect(b.press('Enter').defaultPrevented).toBe(false);
    expect(b.cardKey).toHaveBeenCalledTimes(3);
  });
});
