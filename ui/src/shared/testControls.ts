// For page units: sets a control's value the way typing or choosing does, and lets Svelte react.
import { flushSync } from 'svelte';
import { vi } from 'vitest';

export function change(el: HTMLInputElement | HTMLSelectElement | null, value: string, event = 'change'): void {
  if (!el) throw new Error('no such control');
  el.value = value;
  el.dispatchEvent(new Event(event, { bubbles: true }));
  flushSync();
}

// Letting the page catch up, one helper per timer mode.

/**
 * Real timers: lets `turns` timer turns pass and draws after each. Every promise that is ready
 * runs before a turn ends, so the answers of mocked commands (and what they start) have landed.
 */
export async function settle(turns = 5): Promise<void> {
  for (let i = 0; i < turns; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
}

/** Fake timers: moves them `ms` ahead, running what falls due and the promises between, and draws. */
export async function advance(ms = 0): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  flushSync();
}
