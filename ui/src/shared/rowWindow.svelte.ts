// A long list draws only the rows near its scroll view; spacers stand in for the
// rest, so the scroll height stays right. Rows may differ in height: each drawn row
// is measured, the others count as the average. A row holding the focus (or one the
// caller pins, such as a dragged card) stays drawn when it scrolls away, so focus
// and drags survive; Tab reaches the next row because the margin keeps rows drawn
// beyond each edge of the view, and the focused row's neighbours stay drawn with it.

export type WindowEntry = { kind: 'row'; key: string; index: number } | { kind: 'gap'; key: string; height: number };

export interface WindowGeometry {
  /** Top of the view in list coordinates (CSS px). */
  top: number;
  /** Height of the view (CSS px). */
  height: number;
}

/**
 * The entries to draw: rows that meet the view widened by `margin`, the pinned
 * indexes, and one gap for each run of rows left out. `height(i)` is row i's height
 * and `gap` the list's space between rows.
 */
export function windowEntries(
  keys: readonly string[],
  height: (i: number) => number,
  gap: number,
  view: WindowGeometry,
  margin: number,
  pinned: readonly number[] = [],
): WindowEntry[] {
  const n = keys.length;
  const offsets = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) offsets[i + 1] = offsets[i] + height(i) + gap;
  const low = view.top - margin;
  const high = view.top + view.height + margin;
  let start = 0;
  while (start < n && offsets[start + 1] - gap < low) start++;
  let end = start;
  while (end < n && offsets[end] <= high) end++;
  const drawn = new Set<number>();
  for (let i = start; i < end; i++) drawn.add(i);
  for (const p of pinned) if (p >= 0 && p < n) drawn.add(p);
  const order = [...drawn].sort((a, b) => a - b);
  const entries: WindowEntry[] = [];
  let next = 0;
  const gapTo = (b: number) => {
    if (b > next) entries.push({ kind: 'gap', key: `gap:${next}`, height: Math.max(0, offsets[b] - offsets[next] - gap) });
  };
  for (const i of order) {
    gapTo(i);
    entries.push({ kind: 'row', key: keys[i], index: i });
    next = i + 1;
  }
  gapTo(n);
  return entries;
}

/**
 * The nearest ancestor that scrolls vertically, or null. One that overflows wins: an
 * ancestor that only scrolls sideways (such as the board) computes overflow-y as auto too.
 */
function scrollerOf(node: HTMLElement): HTMLElement | null {
  let first: HTMLElement | null = null;
  for (let el = node.parentElement; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if (overflow !== 'auto' && overflow !== 'scroll') continue;
    if (el.scrollHeight > el.clientHeight + 1) return el;
    first ??= el;
  }
  return first;
}

export interface RowWindowOptions {
  /** The rows' keys in order (read reactively). */
  keys: () => readonly string[];
  /** Height of a row before any was measured (CSS px). */
  estimate: number;
  /** Rows drawn beyond each edge of the view (CSS px). */
  margin?: number;
  /** Keys kept drawn whatever the scroll (read reactively). */
  pinned?: () => readonly (string | null)[];
}

export class RowWindow {
  #options: RowWindowOptions;
  #heights = new Map<string, number>();
  #measured = $state(0);
  #gap = $state(0);
  // Before the list is in place: a window's height from the top.
  #view: WindowGeometry = $state({ top: 0, height: typeof window === 'undefined' ? 800 : window.innerHeight });
  #focused: string | null = $state(null);
  // Without a ResizeObserver (no layout, as in jsdom) rows cannot be measured: every row is drawn.
  #all = typeof ResizeObserver === 'undefined';

  constructor(options: RowWindowOptions) {
    this.#options = options;
  }

  // Each row's height: measured, or the average of those measured.
  #height = $derived.by(() => {
    void this.#measured;
    const keys = this.#options.keys();
    let sum = 0;
    for (const h of this.#heights.values()) sum += h;
    const average = this.#heights.size > 0 ? sum / this.#heights.size : this.#options.estimate;
    return (i: number) => this.#heights.get(keys[i]) ?? average;
  });

  /** The first row that reaches into the view (0 when none is measured yet). */
  readonly first: number = $derived.by(() => {
    const n = this.#options.keys().length;
    const height = this.#height;
    let bottom = 0;
    for (let i = 0; i < n; i++) {
      bottom += height(i);
      if (bottom >= this.#view.top) return i;
      bottom += this.#gap;
    }
    return Math.max(0, n - 1);
  });

  readonly entries: WindowEntry[] = $derived.by(() => {
    const keys = this.#options.keys();
    if (this.#all) return keys.map((key, index) => ({ kind: 'row', key, index }));
    const pinned = (this.#options.pinned?.() ?? []).filter((k): k is string => k !== null).map((k) => keys.indexOf(k));
    // The focused row's neighbours too, so Tab and Shift+Tab reach the next row even when it scrolled
    // away (two each way: a row between may hold nothing to focus, as a heading).
    const focused = this.#focused === null ? -1 : keys.indexOf(this.#focused);
    if (focused >= 0) pinned.push(focused - 2, focused - 1, focused, focused + 1, focused + 2);
    return windowEntries(keys, this.#height, this.#gap, this.#view, this.#options.margin ?? 400, pinned);
  });

  /** Action for the list element: follows its scrolling ancestor and the focus inside it. */
  list = (node: HTMLElement) => {
    if (this.#all) return;
    let scroller: HTMLElement | null = null;
    const update = () => {
      const gap = parseFloat(getComputedStyle(node).rowGap) || 0;
      if (gap !== this.#gap) this.#gap = gap;
      if (!scroller) return;
      const listBox = node.getBoundingClientRect();
      const scrollBox = scroller.getBoundingClientRect();
      // Under the root's CSS zoom, boxes come scaled; offsetHeight does not.
      const scale = node.offsetHeight > 0 && listBox.height > 0 ? listBox.height / node.offsetHeight : 1;
      const top = (scrollBox.top + scroller.clientTop * scale - listBox.top) / scale;
      const height = scroller.clientHeight;
      if (Math.abs(top - this.#view.top) >= 1 || height !== this.#view.height) this.#view = { top, height };
    };
    const resized = new ResizeObserver(() => {
      // The list grew or shrank: which ancestor scrolls may have changed.
      const next = scrollerOf(node);
      if (next !== scroller) {
        if (scroller) resized.unobserve(scroller);
        scroller = next;
        if (scroller) resized.observe(scroller);
      }
      update();
    });
    // Scroll events do not bubble: one listener on the document sees the scroller's.
    const onScroll = (event: Event) => {
      if (event.target === scroller) update();
    };
    const onFocusIn = (event: FocusEvent) => {
      const row = (event.target as HTMLElement).closest<HTMLElement>('[data-row-key]');
      this.#focused = row?.dataset.rowKey ?? null;
      // Focus scrolls the row into view now; the scroll event would come only with the next frame,
      // and a fast Tab must find the following row drawn already.
      update();
    };
    const onFocusOut = (event: FocusEvent) => {
      const next = event.relatedTarget as Node | null;
      if (!next || !node.contains(next)) this.#focused = null;
    };
    scroller = scrollerOf(node);
    resized.observe(node);
    if (scroller) resized.observe(scroller);
    document.addEventListener('scroll', onScroll, { capture: true, passive: true });
    node.addEventListener('focusin', onFocusIn);
    node.addEventListener('focusout', onFocusOut);
    update();
    return {
      destroy: () => {
        resized.disconnect();
        document.removeEventListener('scroll', onScroll, { capture: true });
        node.removeEventListener('focusin', onFocusIn);
        node.removeEventListener('focusout', onFocusOut);
      },
    };
  };

  // One observer for every drawn row, so a frame's measurements arrive as one change.
  #rows: ResizeObserver | null = null;

  #observeRows(): ResizeObserver {
    this.#rows ??= new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const node = entry.target as HTMLElement;
        const key = node.dataset.rowKey;
        const box = entry.borderBoxSize?.[0];
        const h = box ? box.blockSize : node.offsetHeight;
        if (key !== undefined && h > 0 && this.#heights.get(key) !== h) {
          this.#heights.set(key, h);
          changed = true;
        }
      }
      if (changed) this.#measured++;
    });
    return this.#rows;
  }

  /** Action for each drawn row (its key as the parameter): keeps the row's measured height. */
  row = (node: HTMLElement, key: string) => {
    node.dataset.rowKey = key;
    if (this.#all) return { update: (next: string) => void (node.dataset.rowKey = next) };
    const rows = this.#observeRows();
    rows.observe(node);
    return {
      update: (next: string) => void (node.dataset.rowKey = next),
      destroy: () => rows.unobserve(node),
    };
  };
}
