// Where the focus goes when a dialog closes. Back to the control that opened it while that is
// still there and shown; else to the control that now stands for it (the same entry drawn anew
// by a reload, found by what it is rather than by the element); a control shown only while its
// row holds the focus counts as hidden and gives way to its row; else to the nearest stable
// landmark of the place the user worked in. Never to the body, never onto a danger button.
import { focusableIn } from './modalStack';

/** Marks a container that stands for the place the user works in (a pane, a list, a column). */
export const LANDMARK = '[data-focus-landmark]';
/** Marks a group of controls shown only while their row has the focus or the pointer. */
export const REVEALED = '[data-focus-reveal]';
/** Marks the row such a group belongs to; its first control takes the focus for them. */
export const ROW = '[data-focus-row]';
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

export interface FocusMemo {
  opener: HTMLElement | null;
  /** The opener's selector, inside its keyed row's when it has one. */
  standIn: string | null;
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
  let standIn: string | null = null;
  if (opener) {
    const row = opener.parentElement?.closest(KEYED);
    standIn = row ? `${describe(row)} ${describe(opener)}` : describe(opener);
  }
  return { opener, standIn, landmarks };
}

/** Shown and able to take the focus: drawn, enabled, not in a hidden group. */
function usable(el: HTMLElement): boolean {
  if (!el.isConnected || el.matches(':disabled') || el.closest('[hidden], [inert]')) return false;
  // drawn: a layout parent (what the dialog's own focus order asks), or boxes of its own (a fixed element)
  return el.offsetParent !== null || el.getClientRects().length > 0;
}

const safe = (el: HTMLElement | null | undefined): el is HTMLElement => !!el && usable(el) && !el.matches(DANGER);

/**
 * The element itself, or for one shown only with its row's focus, or a danger button, the
 * row's first safe control (the row then shows its buttons again); null without such a row.
 */
function shownFor(el: HTMLElement): HTMLElement | null {
  if (!el.closest(REVEALED) && !el.matches(DANGER)) return el;
  const row = el.closest<HTMLElement>(ROW) ?? el.parentElement?.closest<HTMLElement>(KEYED);
  return (row && focusableIn(row).find((c) => !c.closest(REVEALED) && safe(c))) ?? null;
}

/** Where the focus should go now for a dialog that was opened from `memo`; null when nowhere is left. */
export function focusTarget(memo: FocusMemo): HTMLElement | null {
  const { opener, standIn } = memo;
  if (opener?.isConnected) {
    const own = shownFor(opener);
    if (safe(own)) return own;
  } else if (standIn) {
    for (const el of document.querySelectorAll<HTMLElement>(standIn)) {
      const own = shownFor(el);
      if (safe(own)) return own;
    }
  }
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
    // a landmark takes the focus where it is, without scrolling its pane
    if (target && document.activeElement !== target) target.focus({ preventScroll: target.matches(LANDMARK) });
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
