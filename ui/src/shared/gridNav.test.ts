// The keyboard of the lists: one Tab stop, arrows between rows and along a row's buttons, a row
// not drawn yet revealed before it takes the focus.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { gridNav, rowTarget, type GridNavOptions } from './gridNav';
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
