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
 * Where each row starts: `offsets[i]` is the top of row i and `offsets[n]` the end of the
 * last row plus one `gap`. Rising, so the window can be found by bisection.
 */
export function rowOffsets(n: number, height: (i: number) => number, gap: number): Float64Array {
  const offsets = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) offsets[i + 1] = offsets[i] + height(i) + gap;
  return offsets;
}

// The first index from `from` on whose offset passes `above` (which, once true, stays true);
// offsets.length when none does.
function firstPast(offsets: Float64Array, from: number, above: (offset: number) => boolean): number {
  let lo = from;
  let hi = offsets.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (above(offsets[mid])) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The first row whose bottom reaches `top`: the last row when the view is past the end, 0 with no rows. */
export function firstRowAt(offsets: Float64Array, gap: number, top: number): number {
  const n = offsets.length - 1;
  if (n <= 0) return 0;
  // Row i's bottom is offsets[i + 1] - gap.
  return Math.min(n - 1, Math.max(0, firstPast(offsets, 1, (o) => o - gap >= top) - 1));
}

/**
 * The entries to draw: rows that meet the view widened by `margin`, the pinned
 * indexes, and one gap for each run of rows left out. `offsets` comes from
 * `rowOffsets` with the same `gap`, the list's space between rows.
 */
export function windowAt(
  keys: readonly string[],
  offsets: Float64Array,
  gap: number,
  view: WindowGeometry,
  margin: number,
  pinned: readonly number[] = [],
): WindowEntry[] {
  const n = keys.length;
  const low = view.top - margin;
  const high = view.top + view.height + margin;
  // Rows whose bottom reaches `low`, up to the first whose top is below `high`.
  const start = Math.max(0, firstPast(offsets, 1, (o) => o - gap >= low) - 1);
  const end = Math.min(n, firstPast(offsets, start, (o) => o > high));
  const extra = pinned.filter((p) => p >= 0 && p < n && (p < start || p >= end)).sort((a, b) => a - b);
  const entries: WindowEntry[] = [];
  let next = 0;
  const gapTo = (b: number) => {
    if (b > next) entries.push({ kind: 'gap', key: `gap:${next}`, height: Math.max(0, offsets[b] - offsets[next] - gap) });
  };
  const draw = (i: number) => {
    if (i < next) return; // a pin given twice
    gapTo(i);
    entries.push({ kind: 'row', key: keys[i], index: i });
    next = i + 1;
  };
  let e = 0;
  while (e < extra.length && extra[e] < start) draw(extra[e++]);
  for (let i = start; i < end; i++) draw(i);
  while (e < extra.length) draw(extra[e++]);
  gapTo(n);
  return entries;
}

/** `windowAt` over heights given one by one. */
export function windowEntries(
  keys: readonly string[],
  height: (i: number) => number,
  gap: number,
  view: WindowGeometry,
  margin: number,
  pinned: readonly number[] = [],
): WindowEntry[] {
  return windowAt(keys, rowOffsets(keys.length, height, gap), gap, view, margin, pinned);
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

/**
 * Where a list lay in its scroller when last placed: its offset in the scrolled content and the
 * view's height. A caller that builds the same list again (a new pane of the same layout) keeps
 * one, so the next list's first paint draws the rows its view needs rather than a window's height.
 */
export interface RowPlace {
  offset: number;
  height: number;
}

/** What the list draws before its place is read: the remembered view, a quarter of it beyond for a shorter head. */
export function firstView(place: RowPlace | null | undefined, windowHeight: number): { view: WindowGeometry; margin: number } {
  if (!place || place.height <= 0) return { view: { top: 0, height: windowHeight }, margin: 0 };
  return { view: { top: -place.offset, height: place.height }, margin: Math.round(place.height / 4) };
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
  /** Kept by the caller across windows of the same list: read at the start, written when placed. */
  place?: RowPlace;
}

export class RowWindow {
  #options: RowWindowOptions;
  #heights = new Map<string, number>();
  #measured = $state(0);
  #gap = $state(0);
  // Until the list's place is read, after its first paint: where the same list lay last time, or
  // else a window's height from the top (the list lies at or below its view's top, so these rows
  // reach the view's bottom).
  #view: WindowGeometry = $state({ top: 0, height: 0 });
  #unplacedMargin = 0;
  #placed = $state(false);
  #focused: string | null = $state(null);
  // Without a ResizeObserver (no layout, as in jsdom) rows cannot be measured: every row is drawn.
  #all = typeof ResizeObserver === 'undefined';

  constructor(options: RowWindowOptions) {
    this.#options = options;
    const first = firstView(options.place, typeof window === 'undefined' ? 800 : window.innerHeight);
    this.#view = first.view;
    this.#unplacedMargin = first.margin;
  }

  // Read once per change of the caller's rows: a getter may build a fresh array each call.
  #keys = $derived.by(() => this.#options.keys());

  // Each row's top, once per change of the rows, their measurements or the gap: a row is
  // measured, or counts as the average of those measured.
  #offsets = $derived.by(() => {
    void this.#measured;
    const keys = this.#keys;
    let sum = 0;
    for (const h of this.#heights.values()) sum += h;
    const average = this.#heights.size > 0 ? sum / this.#heights.size : this.#options.estimate;
    return rowOffsets(keys.length, (i) => this.#heights.get(keys[i]) ?? average, this.#gap);
  });

  // Built only when a pin or the focus asks for an index.
  #index = $derived.by(() => {
    const index = new Map<string, number>();
    this.#keys.forEach((key, i) => index.set(key, i));
    return index;
  });

  /** The first row that reaches into the view (0 when none is measured yet). */
  readonly first: number = $derived(firstRowAt(this.#offsets, this.#gap, this.#view.top));

  readonly entries: WindowEntry[] = $derived.by(() => {
    const keys = this.#keys;
    if (this.#all) return keys.map((key, index) => ({ kind: 'row', key, index }));
    const pinned: number[] = [];
    for (const key of this.#options.pinned?.() ?? []) if (key !== null) pinned.push(this.#index.get(key) ?? -1);
    // The focused row's neighbours too, so Tab and Shift+Tab reach the next row even when it scrolled
    // away (two each way: a row between may hold nothing to focus, as a heading).
    const focused = this.#focused === null ? -1 : (this.#index.get(this.#focused) ?? -1);
    if (focused >= 0) pinned.push(focused - 2, focused - 1, focused, focused + 1, focused + 2);
    return windowAt(keys, this.#offsets, this.#gap, this.#view, this.#placed ? (this.#options.margin ?? 400) : this.#unplacedMargin, pinned);
  });

  /** Has the row of this key drawn, as the focused one is, so that the focus can be moved to it. */
  reveal(key: string): void {
    this.#focused = key;
  }

  /** Action for the list element: follows its scrolling ancestor and the focus inside it. */
  list = (node: HTMLElement) => {
    if (this.#all) return;
    let scroller: HTMLElement | null = null;
    // A list drawn again (the board's list after its columns) starts from the top as a new one does.
    if (this.#placed) {
      this.#placed = false;
      const first = firstView(this.#options.place, window.innerHeight);
      this.#view = first.view;
      this.#unplacedMargin = first.margin;
    }
    // The gap changes only with the layout: read when the list is placed and when a size changes, never per scroll.
    const readGap = () => {
      const gap = parseFloat(getComputedStyle(node).rowGap) || 0;
      if (gap !== this.#gap) this.#gap = gap;
    };
    const update = () => {
      if (!scroller) return;
      const listBox = node.getBoundingClientRect();
      const scrollBox = scroller.getBoundingClientRect();
      // Under the root's CSS zoom, boxes come scaled; offsetHeight does not.
      const scale = node.offsetHeight > 0 && listBox.height > 0 ? listBox.height / node.offsetHeight : 1;
      const top = (scrollBox.top + scroller.clientTop * scale - listBox.top) / scale;
      const height = scroller.clientHeight;
      if (Math.abs(top - this.#view.top) >= 1 || height !== this.#view.height) this.#view = { top, height };
      const place = this.#options.place;
      if (place) {
        place.offset = scroller.scrollTop - top;
        place.height = height;
      }
    };
    // A size change is followed in the next frame: drawing other rows inside the observer's
    // callback would change the sizes it observes again in the same frame, and loop it.
    let frame = 0;
    const relayout = () => {
      frame = 0;
      // The list grew or shrank: which ancestor scrolls may have changed.
      const next = scrollerOf(node);
      if (next !== scroller) {
        if (scroller) resized.unobserve(scroller);
        scroller = next;
        if (scroller) resized.observe(scroller);
      }
      readGap();
      update();
      this.#placed = true;
    };
    const resized = new ResizeObserver(() => {
      frame ||= requestAnimationFrame(relayout);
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
    // Where the list lies is read after its first paint, when the observer's first report comes:
    // read now, it would lay out the page just built once without its rows and again with them,
    // before anything is painted.
    resized.observe(node);
    document.addEventListener('scroll', onScroll, { capture: true, passive: true });
    node.addEventListener('focusin', onFocusIn);
    node.addEventListener('focusout', onFocusOut);
    return {
      destroy: () => {
        cancelAnimationFrame(frame);
        resized.disconnect();
        document.removeEventListener('scroll', onScroll, { capture: true });
        node.removeEventListener('focusin', onFocusIn);
        node.removeEventListener('focusout', onFocusOut);
      },
    };
  };

  // One observer for every drawn row, so a frame's measurements arrive as one change. They are
  // applied in the next frame, as the list's own size changes are.
  #rows: ResizeObserver | null = null;
  #sizes = new Map<string, number>();
  #sizesFrame = 0;

  #observeRows(): ResizeObserver {
    this.#rows ??= new ResizeObserver((entries) => {
      for (const entry of entries) {
        const node = entry.target as HTMLElement;
        const key = node.dataset.rowKey;
        const box = entry.borderBoxSize?.[0];
        const h = box ? box.blockSize : node.offsetHeight;
        if (key !== undefined && h > 0) this.#sizes.set(key, h);
      }
      this.#sizesFrame ||= requestAnimationFrame(() => this.#applySizes());
    });
    return this.#rows;
  }

  #applySizes(): void {
    this.#sizesFrame = 0;
    let changed = false;
    for (const [key, h] of this.#sizes) {
      if (this.#heights.get(key) === h) continue;
      this.#heights.set(key, h);
      changed = true;
    }
    this.#sizes.clear();
    if (changed) this.#measured++;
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
