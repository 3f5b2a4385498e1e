// Where a closed dialog gives the focus: a small page of a column of rows (each with buttons
// shown only with the row's focus), a pane and the main landmark.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { focusTarget, rememberFocus, returnFocus } from './dialogFocus';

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

const PAGE = `
  <main tabindex="-1" data-focus-landmark>
    <aside class="sidebar" tabindex="-1" data-focus-landmark>
      <div class="row" data-focus-row>
        <button class="item" data-category="c1">One</button>
        <span class="actions" data-focus-reveal>
          <button class="action" aria-label="Edit One">e</button>
          <button class="action delete" aria-label="Delete One">x</button>
        </span>
      </div>
      <div class="row" data-focus-row>
        <button class="item" data-category="c2">Two</button>
      </div>
      <ul><li class="trash-row" data-id="p1"><button data-action="restore">Restore</button><button class="btn btn-danger" data-action="purge">Purge</button></li></ul>
      <button class="item trash" aria-label="Trash">t</button>
      <button class="btn btn-danger" data-action="clear">Clear</button>
      <button class="undrawn" id="undrawn">u</button>
    </aside>
  </main>`;

const show = () => (document.body.innerHTML = PAGE);
const el = (selector: string) => document.querySelector<HTMLElement>(selector)!;
const label = (e: Element | null) => {
  if (e === null || e === document.body) return e && 'body';
  return e.hasAttribute('data-focus-landmark') ? e.tagName : (e.getAttribute('aria-label') ?? e.textContent?.trim());
};

describe('the control a closed dialog gives the focus to', () => {
  it.each([
    ['its opener, still there and shown', '.trash', () => {}, 'Trash'],
    ['the row of an opener shown only with the row', '[aria-label="Edit One"]', () => {}, 'One'],
    ['the opener drawn anew (a reload of the column)', '.trash', () => show(), 'Trash'],
    ['the row of a row button drawn anew', '[aria-label="Edit One"]', () => show(), 'One'],
    ['the column when the opener went with its row', '[aria-label="Edit One"]', () => el('.row').remove(), 'ASIDE'],
    ['the column, not a danger opener', '[data-action="clear"]', () => {}, 'ASIDE'],
    ['the row, not the danger button of a row drawn anew', '[aria-label="Delete One"]', () => show(), 'One'],
    ['the safe control of its row for a danger opener', '[data-action="purge"]', () => {}, 'Restore'],
    ['the column for a danger opener whose row went', '[data-action="purge"]', () => el('.trash-row').remove(), 'ASIDE'],
    ['the column for an opener no longer drawn', '.trash', () => el('.trash').classList.add('undrawn'), 'ASIDE'],
    ['the main landmark when the whole column went', '.trash', () => el('aside').remove(), 'MAIN'],
  ])('%s', (_, opener, change, expected) => {
    show();
    const memo = rememberFocus(el(opener));
    change();
    const target = focusTarget(memo);
    expect(label(target)).toBe(expected);
    expect(target).not.toBe(document.body);
  });

  it('gives the main landmark for a dialog opened with the focus on the body', () => {
    show();
    expect(label(focusTarget(rememberFocus(document.body)))).toBe('MAIN');
  });
});

describe('returning the focus', () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

  it('follows the opener when the page draws it anew after the dialog closed', async () => {
    show();
    const memo = rememberFocus(el('.trash'));
    returnFocus(memo);
    expect(label(document.activeElement)).toBe('Trash');
    // the tab is built again a moment later: the focus falls to the body, and comes back
    const old = el('.trash');
    show();
    expect(old.isConnected).toBe(false);
    await frame();
    await frame();
    expect(document.activeElement).toBe(el('.trash'));
  });

  it('leaves a focus the user has put on a control meanwhile', async () => {
    show();
    returnFocus(rememberFocus(el('.trash')));
    el('[data-category="c2"]').focus();
    await frame();
    await frame();
    expect(label(document.activeElement)).toBe('Two');
  });
});
