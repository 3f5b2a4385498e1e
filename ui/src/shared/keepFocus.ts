// Where the focus goes after an action that removed, moved or replaced the element holding it
// (a deleted row, a ticked task that moved away, a pane built anew): to its neighbour, never to
// the page's body, where the next key would do nothing.
import { tick } from 'svelte';
import { focusResting } from './dialogFocus';

/**
 * The focus is nowhere (the body, a removed element, a landmark a closed dialog left it on) or
 * still inside `scope`, the part the action changed.
 */
export function focusLost(scope?: Element | null): boolean {
  return focusResting() || (!!scope && scope.contains(document.activeElement));
}

/**
 * Gives the focus to `target()` as soon as it is drawn (a windowed list may need a frame or
 * two), while the focus is lost in the sense of `focusLost`. A focus the user has put elsewhere
 * meanwhile stays there. Looks first once the changes made so far are drawn, so that a dialog
 * closed just before has given its focus back. Answers whether the focus was moved.
 */
export async function keepFocus(
  target: () => HTMLElement | null | undefined,
  scope?: () => Element | null | undefined,
  frames = 600,
): Promise<boolean> {
  await tick();
  return new Promise((resolve) => {
    let left = frames;
    const step = () => {
      if (!focusLost(scope?.())) return resolve(false);
      const element = target();
      if (element?.isConnected) {
        if (document.activeElement !== element) element.focus();
        return resolve(document.activeElement === element);
      }
      if (--left <= 0) return resolve(false);
      requestAnimationFrame(step);
    };
    step();
  });
}

/**
 * A control disabled while its own action runs loses the focus to the body once the page is next
 * drawn (WebKit), so on a slow machine the next key acts nowhere. This gives the focus back to it
 * when it is enabled again, unless the user has put the focus or the pointer elsewhere meanwhile.
 * Answers a function that stops watching.
 */
export function holdFocusThroughDisabling(root: Node = document): () => void {
  let held: HTMLElement | null = null;
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      const element = record.target;
      if (!(element instanceof HTMLElement)) continue;
      // The record comes before the page is drawn again: the focus is still on the control.
      if (element.matches(':disabled')) {
        if (element === document.activeElement) held = element;
      } else if (element === held) {
        held = null;
        if (element.isConnected && focusLost()) element.focus();
      }
    }
  });
  observer.observe(root, { attributes: true, attributeFilter: ['disabled'], subtree: true });
  const letGo = (event: Event) => {
    if (held && event.target !== held) held = null;
  };
  root.addEventListener('focusin', letGo, true);
  root.addEventListener('pointerdown', letGo, true);
  return () => {
    observer.disconnect();
    root.removeEventListener('focusin', letGo, true);
    root.removeEventListener('pointerdown', letGo, true);
  };
}
