// The page's stack of open dialogs: ids in the order they were opened, the last
// being the top one, which alone answers keys and backdrop presses.

const stack: number[] = [];
let nextId = 1;
// The layer of each open dialog: one above the highest open, so that a dialog
// opened later is drawn above every earlier one whatever its place in the page.
const layers = new Map<number, number>();
const watchers = new Set<() => void>();

/** Calls `watch` after every change of the stack; answers the function that stops it. */
export function watchModals(watch: () => void): () => void {
  watchers.add(watch);
  return () => watchers.delete(watch);
}

function changed(): void {
  for (const watch of watchers) watch();
}

export function nextModalId(): number {
  return nextId++;
}

/** Adds the dialog on top; answers its layer (1 for the first open dialog). */
export function pushModal(id: number): number {
  stack.push(id);
  const layer = Math.max(0, ...layers.values()) + 1;
  layers.set(id, layer);
  changed();
  return layer;
}

/** Removes the last occurrence of the id. */
export function removeModal(id: number): void {
  const i = stack.lastIndexOf(id);
  if (i >= 0) stack.splice(i, 1);
  if (!stack.includes(id)) layers.delete(id);
  changed();
}

export function isTopModal(id: number): boolean {
  return stack.length > 0 && stack[stack.length - 1] === id;
}

export function openModalCount(): number {
  return stack.length;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Focusable elements inside `root`, in document order, that are not hidden and are rendered. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.hasAttribute('hidden') && el.offsetParent !== null,
  );
}

/**
 * The Tab stop next to `from` (an editor that keeps Tab for itself) in the page's order: the
 * first one after it, or with `backwards` the last one before it. Past the last stop, the first
 * of `wrap` (the place the user works in) rather than the page's first.
 */
export function stopBeside(from: HTMLElement, backwards: boolean, wrap: HTMLElement | null = null): HTMLElement | null {
  const stops = focusableIn(document.body).filter((el) => el.tabIndex >= 0 && !el.closest('[inert]') && !from.contains(el));
  const after = (el: HTMLElement) => (from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  if (backwards) return stops.filter((el) => !after(el)).pop() ?? null;
  return stops.find(after) ?? (wrap ? (focusableIn(wrap).find((el) => el.tabIndex >= 0) ?? null) : null);
}
