// The frame's keyboard shortcuts: which action a key press asks for, if any.
// The frame listens on the window, so the page's own elements see a key first.

export type ShortcutAction = 'clear-search' | 'projects' | 'notes' | 'focus-search' | 'new-note' | 'new-project' | 'settings';

export interface ShortcutContext {
  /** The working frame shows (unlocked and ready). */
  showing: boolean;
  searchText: string;
  /** The search field has the focus. */
  searchFocused: boolean;
  /** An application dialog is open or a promotion waits for its dialog. */
  dialogOpen: boolean;
}

const KEYS: Readonly<Record<string, ShortcutAction>> = {
  '1': 'projects',
  '2': 'notes',
  k: 'focus-search',
  f: 'focus-search',
  n: 'new-note',
  p: 'new-project',
  ',': 'settings',
};

const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'reset', 'submit']);

/** Whether typing in the element enters text, so a shortcut must not steal the key. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type);
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** The action of a key press, or null when the frame leaves it alone. */
export function shortcutFor(event: KeyboardEvent, ctx: ShortcutContext): ShortcutAction | null {
  if (!ctx.showing) return null;
  if (event.key === 'Escape') {
    return ctx.searchText !== '' && ctx.searchFocused ? 'clear-search' : null;
  }
  if (event.defaultPrevented || ctx.dialogOpen) return null;
  if (isTextEntry(event.target)) return null;
  if (event.altKey || !(event.ctrlKey || event.metaKey)) return null;
  return KEYS[event.key.toLowerCase()] ?? null;
}
