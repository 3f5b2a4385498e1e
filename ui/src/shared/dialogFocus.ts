// Where the focus goes when a dialog closes. Back to the control that opened it while that is
// still drawn and usable, whatever it does (a danger button too: the user closed the dialog and
// goes on from where they were). For an opener that is gone: the same control drawn anew (found
// by what it is, inside its row when it has one), else its row's first safe control, else the
// nearest landmark of the place the user worked in. A fallback is never a danger button, and
// never the body.
import { focusableIn } from './modalStack';

/** Marks a container that stands for the place the user works in (a pane, a list, a column). */
export const LANDMARK = '[data-focus-landmark]';
/** Marks a group of controls shown only while their row has the focus or the pointer. */
export const REVEALED = '[data-focus-reveal]';
/** Marks the row such a group belongs to; its first control takes the focus for them. */
export const ROW = '[data-focus-row]';
/** Set on a landmark the focus was given to, so that it shows its ring however the dialog closed. */
export const PLACED = 'data-focus-placed';
const DANGER = '.btn-danger, .delete, [data-action="delete"]';
// the attributes that tell which entry an element is, not just what kind
const KEYS = ['data-action', 'data-category', 'data-id', 'data-entity', 'data-note-id', 'data-task-id', 'data-project-id', 'data-tab', 'data-mode', 'aria-label', 'title', 'name'];
const KEYED = '[data-id], [data-category], [data-note-id], [data-task-id], [data-project-id]';

const quoted = (value: string) => `"${value.replace(/["\\]/g, '\\$&').replace(/\n/g, '\\a ')}"`;

/** A selector that finds the element again once the page has drawn it anew. */
function describe(el: Element): string {
  let out = el.tagName.toLowerCase();
  // the first class names what the element is; the later ones often its state (active, selected)
  const kind = el.classList[0];
  if (kind && !kind.startsWith('svelte-')) out += `[class~=${quoted(kind)}]`;
  for (const name of KEYS) {
    const value = el.getAttribute(name);
    if (value !== null) out += `[${name}=${quoted(value)}]`;
  }
  return out;
}

/** The row an element belongs to: a marked row, else the keyed entry around it. */
const rowOf = (el: Element): HTMLElement | null => el.closest<HTMLElement>(ROW) ?? el.parentElement?.closest<HTMLElement>(KEYED) ?? null;

/** What finds a row again: the row itself when it is keyed, else the keyed control inside it. */
function rowKey(row: HTMLElement): string | null {
  if (row.matches(KEYED)) return describe(row);
  const keyed = row.querySelector(KEYED);
  return keyed ? describe(keyed) : null;
}

export interface FocusMemo {
  opener: HTMLElement | null;
  /** The opener's selector, looked for inside its row when it has one. */
  control: string | null;
  /** The opener's row: the element, and what finds it drawn anew. */
  row: { element: HTMLElement; key: string | null } | null;
  /** The landmarks around the opener, nearest first, each by element and by selector. */
  landmarks: { element: HTMLElement; selector: string }[];
}

/** Notes, as a dialog opens, what the focus holds and where that lies. */
export function rememberFocus(active: Element | null = document.activeElement): FocusMemo {
  const opener = active instanceof HTMLElement && active !== document.body ? active : null;
  const landmarks: FocusMemo['landmarks'] = [];
  // a dialog below the one opened is the place the user works in too
  const around = `${LANDMARK}, [role="dialog"]`;
  for (let el = opener?.parentElement?.closest<HTMLElement>(around); el; el = el.parentElement?.closest<HTMLElement>(around)) {
    landmarks.push({ element: el, selector: describe(el) });
  }
  const row = opener && rowOf(opener);
  return {
    opener,
    control: opener && describe(opener),
    row: row ? { element: row, key: rowKey(row) } : null,
    landmarks,
  };
}

/** Shown and able to take the focus: drawn, enabled, not in a hidden or inert part. */
function usable(el: HTMLElement): boolean {
  if (!el.isConnected || el.matches(':disabled') || el.closest('[hidden], [inert]')) return false;
  // drawn: a layout parent (what the dialog's own focus order asks), or boxes of its own (a fixed element)
  return el.offsetParent !== null || el.getClientRects().length > 0;
}

const safe = (el: HTMLElement): boolean => usable(el) && !el.matches(DANGER);

/** The opener's row as it is now: the same element, else the one drawn in its place. */
function rowNow(memo: FocusMemo): HTMLElement | null {
  if (!memo.row) return null;
  if (memo.row.element.isConnected) return memo.row.element;
  const found = memo.row.key ? document.querySelector<HTMLElement>(memo.row.key) : null;
  return found && (found.closest<HTMLElement>(ROW) ?? found);
}

/** Where the focus should go now for a dialog that was opened from `memo`; null when nowhere is left. */
export function focusTarget(memo: FocusMemo): HTMLElement | null {
  const { opener } = memo;
  if (opener && usable(opener)) return opener;
  const row = rowNow(memo);
  if (!opener?.isConnected && memo.control) {
    // the same control drawn anew: inside its row, never another row's control of the same kind
    const scope = memo.row ? row : document;
    const again = scope ? [...scope.querySelectorAll<HTMLElement>(memo.control)].find(safe) : undefined;
    if (again) return again;
  }
  const first = row ? focusableIn(row).find((c) => !c.closest(REVEALED) && safe(c)) : undefined;
  if (first) return first;
  for (const { element, selector } of memo.landmarks) {
    const here = element.isConnected ? element : document.querySelector<HTMLElement>(selector);
    if (here && usable(here)) return here;
  }
  const main = document.querySelector<HTMLElement>(`main${LANDMARK}`);
  return main && usable(main) ? main : null;
}

/** The focus rests nowhere the user could act from: the body, a removed element, a landmark. */
export function focusResting(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected || active.matches(LANDMARK);
}

/**
 * Gives the focus back for a dialog that closed, and holds it there while the page finishes
 * what the dialog's work set off (a tab built anew, a list reloaded): while the focus rests
 * nowhere, a stand-in drawn meanwhile takes it. A key or a press of the user ends the watch.
 */
export function returnFocus(memo: FocusMemo, frames = 600): void {
  const inDialog = () => !!document.activeElement?.closest('[role="dialog"]');
  const place = () => {
    const target = focusTarget(memo);
    if (!target || document.activeElement === target) return;
    const landmark = target.matches(`${LANDMARK}, [role="dialog"]`);
    // a landmark takes the focus where it is, without scrolling its pane, and shows its ring
    // even after a close by the pointer, until the focus leaves it
    if (landmark) {
      target.setAttribute(PLACED, '');
      target.addEventListener('blur', () => target.removeAttribute(PLACED), { once: true });
    }
    target.focus({ preventScroll: landmark });
  };
  place();
  let left = frames;
  // how long the focus has stayed on a control: the watch ends once the page has settled
  let settled = 0;
  let frame = 0;
  const stop = () => {
    cancelAnimationFrame(frame);
    window.removeEventListener('keydown', stop, true);
    window.removeEventListener('pointerdown', stop, true);
  };
  window.addEventListener('keydown', stop, true);
  window.addEventListener('pointerdown', stop, true);
  const step = () => {
    if (--left <= 0) return stop();
    if (focusResting()) {
      settled = 0;
      place();
    } else if (++settled >= 30 || inDialog()) {
      // a control has held the focus a while, or another dialog took it: nothing left to mend
      return stop();
    }
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
}
