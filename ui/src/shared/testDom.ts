// For page units: finding elements and their text, and components shown for one test.
import { flushSync, mount, unmount, type Component } from 'svelte';

/** The first element `selector` finds under `root` (the whole document by default). */
export function q<T extends Element = HTMLElement>(selector: string, root: ParentNode = document): T | null {
  return root.querySelector<T>(selector);
}

/** Every element `selector` finds under `root`, in document order. */
export function all<T extends Element = HTMLElement>(selector: string, root: ParentNode = document): T[] {
  return [...root.querySelectorAll<T>(selector)];
}

/** The text of the first element found, its white space collapsed and trimmed; null when none is found. */
export function text(selector: string, root: ParentNode = document): string | null {
  return q(selector, root)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
}

const shown: { app: ReturnType<typeof mount>; target: HTMLElement }[] = [];

/** Mounts `component` into a new element of the body and draws it; `unshow` takes it away again. */
export function show(component: Component<any>, props: Record<string, unknown>): void {
  const target = document.createElement('div');
  document.body.appendChild(target);
  shown.push({ app: mount(component, { target, props }), target });
  flushSync();
}

/** Unmounts what `show` mounted and removes its elements (for `afterEach`). */
export async function unshow(): Promise<void> {
  for (const { app, target } of shown.splice(0)) {
    await unmount(app);
    target.remove();
  }
}
