// Where a closed dialog gives the focus: a small page of a column of rows (each with buttons
// shown only with the row's focus, some of them danger buttons), a parent dialog, a pane and the
// main landmark. The watch that holds the focus afterwards runs on frames the test steps.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { focusResting, focusTarget, PLACED, rememberFocus, returnFocus } from './dialogFocus';

// jsdom lays nothing out: an element is drawn unless it is inside a `display: none` stand-in.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.closest('.undrawn') ? null : this.parentElement;
    },
  });
});

afterEach(() => {
  document.body.innerHTML = '';
});

/** The page; `selected` is the category item that bears the state class. */
const page = (selected = '') => `
  <main tabindex="-1" data-focus-landmark aria-label="Work">
    <aside class="sidebar" tabindex="-1" data-focus-landmark aria-label="Column">
      <div class="row" data-focus-row>
        <button class="${selected === 'c1' ? 'item active' : 'item'}" data-category="c1">One</button>
        <span class="actions" data-focus-reveal>
          <button class="action" aria-label="Edit One">e</button>
          <button class="action delete" aria-label="Delete One">x</button>
        </span>
      </div>
      <div class="row" data-focus-row>
        <button class="item" data-category="c2">Two</button>
        <span class="actions" data-focus-reveal>
          <button class="action" aria-label="Edit Two">e</button>
        </span>
      </div>
      <ul>
        <li class="trash-row" data-id="p1"><button data-action="restore">Restore</button><button class="btn btn-danger" data-action="purge">Purge</button></li>
        <li class="trash-row" data-id="p2"><button data-action="restore">Restore</button><button class="btn btn-danger" data-action="purge">Purge</button></li>
        <li class="trash-row" data-id="p3"><button class="btn btn-danger" data-action="purge">Purge</button></li>
      </ul>
      <div class="note-row" data-note-id="n1"><button class="open">Open</button><button class="btn" data-action="delete">Delete note</button></div>
      <footer class="foot"><button class="item trash" aria-label="Trash">t</button></footer>
      <button class="btn btn-danger" data-action="clear">Clear</button>
      <button class="undrawn" id="undrawn">u</button>
    </aside>
  </main>
  <div class="backdrop">
    <div class="panel" role="dialog" tabindex="-1" aria-label="Bin">
      <footer class="footer"><button class="btn btn-danger" data-action="empty">Empty</button><button class="btn" data-action="close">Close</button></footer>
    </div>
  </div>`;

const show = (selected = '') => (document.body.innerHTML = page(selected));
const el = (selector: string) => document.querySelector<HTMLElement>(selector)!;
/** What the user would call the element: its label (with its trash row's id), a landmark's or dialog's name in capitals. */
const label = (e: Element | null) => {
  if (e === null || e === document.body) return e && 'body';
  if (e.matches('[data-focus-landmark], [role="dialog"]')) return e.getAttribute('aria-label')!.toUpperCase();
  const name = e.getAttribute('aria-label') ?? e.textContent!.trim();
  const row = e.closest('[data-id]');
  return row ? `${name} ${row.getAttribute('data-id')}` : name;
};

describe('the control a closed dialog gives the focus to', () => {
  it.each([
    // the opener while it is drawn, whatever it does
    ['its opener, still there', '.trash', () => {}, 'Trash'],
    ['its opener shown only with its row', '[aria-label="Edit One"]', () => {}, 'Edit One'],
    ['its opener, a danger button of no row', '[data-action="clear"]', () => {}, 'Clear'],
    ['its opener, the danger button of a row', '[data-id="p2"] [data-action="purge"]', () => {}, 'Purge p2'],
    ['its opener, a danger button inside a parent dialog', '[data-action="empty"]', () => {}, 'Empty'],
    // an opener drawn anew by a reload
    ['the opener drawn anew', '.trash', () => show(), 'Trash'],
    ['a row button drawn anew', '[aria-label="Edit One"]', () => show(), 'Edit One'],
    ['the opener drawn anew without its state class', '[data-category="c1"]', () => show(), 'One', 'c1'],
    ['the opener drawn anew with a state class', '[data-category="c1"]', () => show('c1'), 'One'],
    ['the restore of its own row drawn anew', '[data-id="p2"] [data-action="restore"]', () => show(), 'Restore p2'],
    // never a danger button drawn anew: its row's first safe control
    ['the row for its danger button drawn anew (a class)', '[aria-label="Delete One"]', () => show(), 'One'],
    ['the row for its danger button drawn anew (a red button)', '[data-id="p2"] [data-action="purge"]', () => show(), 'Restore p2'],
    ['the row for its delete action drawn anew', '[data-action="delete"]', () => show(), 'Open'],
    // nothing of another row
    ["the column, not the next row's control of the same kind", '[data-id="p1"] [data-action="restore"]', () => el('[data-id="p1"]').remove(), 'COLUMN'],
    ["the column, not another row's safe control, for a row of danger alone", '[data-id="p3"] [data-action="purge"]', () => show(), 'COLUMN'],
    ['the column when the opener went with its row', '[aria-label="Edit One"]', () => el('.row').remove(), 'COLUMN'],
    ['the column, not a danger button left without a row', '[data-action="clear"]', () => el('[data-action="clear"]').remove(), 'COLUMN'],
    // an opener the user cannot act on counts as gone
    ['the column for an opener no longer drawn', '.trash', () => el('.trash').classList.add('undrawn'), 'COLUMN'],
    ['the column for an opener in a hidden part', '.trash', () => el('.foot').setAttribute('hidden', ''), 'COLUMN'],
    ['the column for an opener in an inert part', '.trash', () => el('.foot').setAttribute('inert', ''), 'COLUMN'],
    ['the column for a disabled opener', '.trash', () => el('.trash').setAttribute('disabled', ''), 'COLUMN'],
    ['the column for an opener drawn anew in a hidden part', '.trash', () => (show(), el('.foot').setAttribute('hidden', '')), 'COLUMN'],
    ['the row for a row button drawn anew in an inert part', '[aria-label="Edit One"]', () => (show(), el('.actions').setAttribute('inert', '')), 'One'],
    ['the parent dialog for its disabled danger opener', '[data-action="empty"]', () => el('[data-action="empty"]').setAttribute('disabled', ''), 'BIN'],
    ['the main landmark when the whole column went', '.trash', () => el('aside').remove(), 'WORK'],
  ])('%s', (_, opener, change, expected, selected = '') => {
    show(selected);
    const memo = rememberFocus(el(opener));
    const before = el(opener);
    change();
    const target = focusTarget(memo);
    expect(label(target)).toBe(expected);
    // a control drawn anew is the new element, never the removed one
    if (!before.isConnected) expect(target?.isConnected).toBe(true);
  });

  it('gives the main landmark for a dialog opened with the focus on the body', () => {
    show();
    expect(label(focusTarget(rememberFocus(document.body)))).toBe('WORK');
  });
});

describe('the focus at rest', () => {
  it.each([
    ['the body', () => document.body, true],
    ['a landmark', () => el('aside'), true],
    ['the main landmark', () => el('main'), true],
    ['a control', () => el('.trash'), false],
    ['a parent dialog', () => el('[role="dialog"]'), false],
  ])('on %s: %s', (_, target, resting) => {
    show();
    target().focus();
    expect(focusResting()).toBe(resting);
  });

  it('on a removed element', () => {
    show();
    el('.trash').focus();
    el('.foot').remove();
    expect(focusResting()).toBe(true);
  });
});

describe('returning the focus', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const frames = (n: number) => {
    for (let i = 0; i < n; i++) vi.advanceTimersToNextFrame();
  };

  it('follows the opener when the page draws it anew after the dialog closed', () => {
    show();
    returnFocus(rememberFocus(el('.trash')));
    expect(label(document.activeElement)).toBe('Trash');
    // the tab is built again a moment later: the focus falls to the body, and comes back
    const old = el('.trash');
    show();
    expect(old.isConnected).toBe(false);
    frames(1);
    expect(document.activeElement).toBe(el('.trash'));
  });

  it('a landmark is no settled focus: it shows its ring, and the opener drawn later takes the focus from it', () => {
    show();
    const memo = rememberFocus(el('[aria-label="Edit One"]'));
    // the reload first takes the whole row away
    el('.row').remove();
    returnFocus(memo);
    const column = el('aside');
    expect(document.activeElement).toBe(column);
    expect(column.hasAttribute(PLACED)).toBe(true);
    frames(40);
    show();
    frames(1);
    expect(label(document.activeElement)).toBe('Edit One');
  });

  it('a parent dialog that takes the focus shows its ring too, until the focus leaves it', () => {
    show();
    const memo = rememberFocus(el('[data-action="empty"]'));
    el('[data-action="empty"]').setAttribute('disabled', '');
    returnFocus(memo);
    expect(label(document.activeElement)).toBe('BIN');
    expect(el('[role="dialog"]').hasAttribute(PLACED)).toBe(true);
    el('[data-action="close"]').focus();
    expect(el('[role="dialog"]').hasAttribute(PLACED)).toBe(false);
  });

  it('leaves a focus the user has put on a control meanwhile', () => {
    show();
    returnFocus(rememberFocus(el('.trash')));
    el('[data-category="c2"]').focus();
    frames(2);
    expect(label(document.activeElement)).toBe('Two');
  });

  it.each([
    ['a key', () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))],
    ['a press', () => void window.dispatchEvent(new Event('pointerdown'))],
    [
      'another dialog that takes the focus',
      () => {
        document.body.insertAdjacentHTML('beforeend', '<div role="dialog" id="next"><input id="field" /></div>');
        el('#field').focus();
        frames(1);
        // the field goes (its dialog draws it anew): the focus falls to the body
        el('#next').remove();
      },
    ],
  ])('ends with %s: a focus lost afterwards is not taken back', (_, interrupt) => {
    show();
    returnFocus(rememberFocus(el('.trash')));
    expect(label(document.activeElement)).toBe('Trash');
    interrupt();
    // the page draws the opener anew; the watch, were it still running, would give it the focus
    show();
    expect(document.activeElement).toBe(document.body);
    frames(40);
    expect(document.activeElement).toBe(document.body);
  });

  it('ends once a control has held the focus a while', () => {
    show();
    returnFocus(rememberFocus(el('.trash')));
    frames(31);
    show();
    frames(5);
    expect(document.activeElement).toBe(document.body);
  });
});
