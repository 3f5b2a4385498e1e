// For page units: sets a control's value the way typing or choosing does, and lets Svelte react.
import { flushSync } from 'svelte';

export function change(el: HTMLInputElement | HTMLSelectElement | null, value: string, event = 'change'): void {
  if (!el) throw new Error('no such control');
  el.value = value;
  el.dispatchEvent(new Event(event, { bubbles: true }));
  flushSync();
}
