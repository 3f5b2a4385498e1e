// The keyboard of a list whose rows hold buttons (the notes, the projects, the tasks): the whole
// list is one Tab stop, as an ARIA grid is. Only one button of the list is in the tab order: the
// one last focused there, else the first of the current row, else of the first row drawn.
//   ArrowUp / ArrowDown   the row above / below (the same button, or the row's last one)
//   Home / End            the first / last row of the list
//   ArrowLeft / ArrowRight the previous / next button of the row (a note's pin, a task's edit
//                          and delete)
// Tab leaves the list. Rows are the elements with `data-row-key` and role "row"; the buttons
// that take part are those marked `data-cell`, in document order. Keys typed into a field of a
// row (a task being edited) stay the field's. A windowed list draws only some rows: `reveal`
// asks it to draw a row before it gets the focus.
import { tick } from 'svelte';

export interface GridNavOptions {
  /** Every row's key in order, drawn or not. */
  keys: readonly string[];
  /** The row that holds the Tab stop while the focus is elsewhere (the selected one), if any. */
  current?: string | null;
  /** Has the row of this key drawn (a windowed list). */
  reveal?: (key: string) => void;
}

const ROW = '[data-row-key][role="row"]';

function cellsOf(row: Element): HTMLElement[] {
  return [...row.querySelectorAll<HTMLElement>('[data-cell]')].filter((c) => !(c as HTMLButtonElement).disabled);
}

/** The row a key moves to from row `index` of `count`, or null when the key moves no row. */
export function rowTarget(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return index < count - 1 ? index + 1 : null;
    case 'ArrowUp':
      return index > 0 ? index - 1 : null;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** Svelte action for the list element. */
export function gridNav(node: HTMLElement, initial: GridNavOptions) {
  let options = initial;
  // the button that holds the Tab stop: its row and its place in the row
  let activeKey: string | null = null;
  let activeCol = 0;

  const rowOf = (key: string) =>
    [...node.querySelectorAll<HTMLElement>(ROW)].find((r) => r.dataset.rowKey === key) ?? null;

  function apply(): void {
    const rows = [...node.querySelectorAll<HTMLElement>(ROW)].filter((r) => cellsOf(r).length > 0);
    const byKey = (key: string | null | undefined) => (key == null ? undefined : rows.find((r) => r.dataset.rowKey === key));
    const active = byKey(activeKey);
    const stopRow = active ?? byKey(options.current) ?? rows[0];
    for (const row of rows) {
      const cells = cellsOf(row);
      const col = row !== stopRow ? -1 : row === active ? Math.min(activeCol, cells.length - 1) : 0;
      cells.forEach((cell, i) => cell.setAttribute('tabindex', i === col ? '0' : '-1'));
    }
  }

  async function focusRow(key: string, col: number): Promise<void> {
    let row = rowOf(key);
    if (!row && options.reveal) {
      options.reveal(key);
      await tick();
      row = rowOf(key);
    }
    if (!row) return;
    const cells = cellsOf(row);
    if (cells.length === 0) return;
    activeKey = key;
    activeCol = Math.min(col, cells.length - 1);
    apply();
    cells[activeCol].focus();
  }

  function onkeydown(event: KeyboardEvent): void {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const cell = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>('[data-cell]') : null;
    if (!cell || cell !== event.target) return; // a field of the row keeps its keys
    const row = cell.closest<HTMLElement>(ROW);
    const key = row?.dataset.rowKey;
    if (!row || key === undefined) return;
    const cells = cellsOf(row);
    const col = cells.indexOf(cell);
    if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      const next = col + (event.key === 'ArrowRight' ? 1 : -1);
      event.preventDefault();
      if (next >= 0 && next < cells.length) void focusRow(key, next);
      return;
    }
    const target = rowTarget(event.key, options.keys.indexOf(key), options.keys.length);
    if (target === null) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') event.preventDefault(); // no scrolling at an end
      return;
    }
    event.preventDefault();
    void focusRow(options.keys[target], col);
  }

  function onfocusin(event: FocusEvent): void {
    const cell = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>('[data-cell]') : null;
    const row = cell?.closest<HTMLElement>(ROW);
    if (!cell || !row) return;
    activeKey = row.dataset.rowKey ?? null;
    activeCol = Math.max(0, cellsOf(row).indexOf(cell));
    apply();
  }

  // Rows come and go as the list scrolls and reloads: each drawn button gets its tabindex.
  const stop = watchNav(node, apply, onkeydown, onfocusin);

  return {
    update(next: GridNavOptions) {
      const moved = next.current !== options.current;
      options = next;
      // a new selection made elsewhere takes the Tab stop, unless the focus is in the list
      if (moved && !node.contains(document.activeElement)) {
        activeKey = null;
        activeCol = 0;
      }
      apply();
    },
    destroy: stop,
  };
}

// The keyboard of a board of columns of cards (the project's tasks): the whole board is one Tab
// stop, the card last focused there, else the first card drawn. The card itself takes the focus;
// its buttons are left to the mouse and to the card's own keys.
//   ArrowUp / ArrowDown    the card above / below in the column
//   Home / End             the first / last card of the column
//   ArrowLeft / ArrowRight the nearest column on that side with cards, at the same place or its last
// Cards are the elements with `data-card` and a `data-row-key`. Any other key on a card, and any
// with a modifier, is the card's own (`cardKey`: a move to another column, an edit).

export interface BoardNavOptions {
  /** Every column's card keys in order, drawn or not. */
  columns: readonly (readonly string[])[];
  /** Has the card of this key in this column drawn (a windowed column). */
  reveal?: (column: number, key: string) => void;
  /** A key on the focused card that the board does not take. */
  cardKey?: (event: KeyboardEvent, key: string) => void;
}

export interface CardPlace {
  column: number;
  index: number;
}

/** The card a key moves to from `from`, given each column's number of cards; null when it moves none. */
export function cardTarget(key: string, from: CardPlace, counts: readonly number[]): CardPlace | null {
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    const step = key === 'ArrowRight' ? 1 : -1;
    for (let column = from.column + step; column >= 0 && column < counts.length; column += step) {
      if (counts[column] > 0) return { column, index: Math.min(from.index, counts[column] - 1) };
    }
    return null;
  }
  const index = rowTarget(key, from.index, counts[from.column] ?? 0);
  return index === null ? null : { column: from.column, index };
}

const CARD = '[data-card][data-row-key]';

/** Svelte action for the board element. */
export function boardNav(node: HTMLElement, initial: BoardNavOptions) {
  let options = initial;
  let activeKey: string | null = null;

  const cards = () => [...node.querySelectorAll<HTMLElement>(CARD)];
  const placeOf = (key: string): CardPlace | null => {
    for (let column = 0; column < options.columns.length; column++) {
      const index = options.columns[column].indexOf(key);
      if (index >= 0) return { column, index };
    }
    return null;
  };

  function apply(): void {
    const drawn = cards();
    const stop = drawn.find((c) => c.dataset.rowKey === activeKey) ?? drawn[0];
    for (const card of drawn) card.setAttribute('tabindex', card === stop ? '0' : '-1');
  }

  async function focusCard(place: CardPlace): Promise<void> {
    const key = options.columns[place.column]?.[place.index];
    if (key === undefined) return;
    const find = () => cards().find((c) => c.dataset.rowKey === key);
    let card = find();
    if (!card && options.reveal) {
      options.reveal(place.column, key);
      await tick();
      card = find();
    }
    if (!card) return;
    activeKey = key;
    apply();
    card.focus();
    // the board scrolls sideways when narrow: the focus alone leaves a card half out of view
    if (typeof card.scrollIntoView === 'function') card.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  function onkeydown(event: KeyboardEvent): void {
    const card = event.target instanceof HTMLElement && event.target.matches(CARD) ? event.target : null;
    const key = card?.dataset.rowKey;
    const from = key === undefined ? null : placeOf(key);
    if (key === undefined || !from) return; // a button of a card keeps its keys
    const plain = !(event.altKey || event.ctrlKey || event.metaKey || event.shiftKey);
    const target = plain ? cardTarget(event.key, from, options.columns.map((c) => c.length)) : null;
    if (target !== null) {
      event.preventDefault();
      void focusCard(target);
    } else if (plain && ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'].includes(event.key)) {
      event.preventDefault(); // no scrolling at an end
    } else {
      options.cardKey?.(event, key);
    }
  }

  function onfocusin(event: FocusEvent): void {
    const card = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>(CARD) : null;
    if (!card) return;
    activeKey = card.dataset.rowKey ?? null;
    apply();
  }

  const stop = watchNav(node, apply, onkeydown, onfocusin);

  return {
    update(next: BoardNavOptions) {
      options = next;
      apply();
    },
    destroy: stop,
  };
}

/**
 * Takes the keys and the focus of `node`, and applies the Tab stop now and again, once in a
 * microtask, after each batch of drawn or removed elements. Answers the call that lets go.
 */
function watchNav(
  node: HTMLElement,
  apply: () => void,
  onkeydown: (event: KeyboardEvent) => void,
  onfocusin: (event: FocusEvent) => void,
): () => void {
  let queued = false;
  const observer = new MutationObserver(() => {
    if (queued) return;
    queued = true;
    queueMicrotask(() => {
      queued = false;
      apply();
    });
  });
  observer.observe(node, { childList: true, subtree: true });
  node.addEventListener('keydown', onkeydown);
  node.addEventListener('focusin', onfocusin);
  apply();
  return () => {
    observer.disconnect();
    node.removeEventListener('keydown', onkeydown);
    node.removeEventListener('focusin', onfocusin);
  };
}
