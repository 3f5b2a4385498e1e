// Short notices at the bottom right of the window. Each toast removes itself
// after its duration; the close button may remove it earlier.

export type ToastKind = 'info' | 'success' | 'error';

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export const TOAST_MS = 3200;
export const ERROR_TOAST_MS = 5000;

export class ToastStore {
  items: Toast[] = $state([]);
  #next = 1;
  /** Each toast's duration and its countdown, none while it is held out of sight. */
  readonly #timers = new Map<number, { ms: number; timer: ReturnType<typeof setTimeout> | null }>();

  push(message: string, kind: ToastKind = 'info', duration: number = TOAST_MS): number {
    const id = this.#next++;
    this.items.push({ id, kind, message });
    // a timer firing after the close button removed the toast does nothing
    this.#timers.set(id, { ms: duration, timer: setTimeout(() => this.dismiss(id), duration) });
    return id;
  }

  /** Stops the countdown of a toast kept out of sight (behind an open dialog). */
  hold(id: number): void {
    const entry = this.#timers.get(id);
    if (entry?.timer == null) return;
    clearTimeout(entry.timer);
    entry.timer = null;
  }

  /** Shows a held toast again for its whole duration. */
  release(id: number): void {
    const entry = this.#timers.get(id);
    if (!entry || entry.timer !== null || !this.items.some((t) => t.id === id)) return;
    entry.timer = setTimeout(() => this.dismiss(id), entry.ms);
  }

  success(message: string): number {
    return this.push(message, 'success', TOAST_MS);
  }

  error(message: string): number {
    return this.push(message, 'error', ERROR_TOAST_MS);
  }

  dismiss(id: number): void {
    const i = this.items.findIndex((t) => t.id === id);
    if (i >= 0) this.items.splice(i, 1);
    this.#timers.delete(id);
  }
}

/** The page's one toast store. */
export const toasts = new ToastStore();
