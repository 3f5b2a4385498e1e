// The width rules of the page's layout (narrow top bar, stacked settings rows, ...) are
// meant for the room the interface has. Media queries measure the window itself, but the
// interface size zooms the root: at size 28 a 1180 px window holds only 590 px of layout.
// So the page marks on its root element each width step that the zoomed width is at or
// below, and the styles select on it: `:root[data-narrow~="760"] ...`; and `data-short` while
// the zoomed height is too low for a dialog to keep its header, body and footer in view.

/** The width steps (CSS px of the zoomed page) that the styles use. */
export const WidthSteps = [1040, 880, 760, 700, 640, 620, 560, 520] as const;

/** The steps that a layout `width` px wide is at or below, widest first, as the attribute's words. */
export function narrowSteps(width: number): string {
  return WidthSteps.filter((step) => width <= step).join(' ');
}

/** Below this zoomed height (CSS px) a dialog scrolls as a whole instead of its body alone. */
export const ShortHeight = 240;

/** Marks the root with the steps of the window's width, and its shortness, divided by the zoom factor. */
export function markViewportWidth(zoom: number, root: HTMLElement = document.documentElement): void {
  const factor = Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  root.setAttribute('data-narrow', narrowSteps(window.innerWidth / factor));
  root.toggleAttribute('data-short', window.innerHeight / factor < ShortHeight);
}
