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

  push(message: string, kind: ToastKind = 'info', duration: number = TOAST_MS): number {
    const id = this.#next++;
    this.items.push({ id, kind, message });
    // never cancelled: firing after the close button removed the toast does nothing
    setTimeout(() => this.dismiss(id), duration);
    return id;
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
  }
}

/** The page's one toast store. */
export const toasts = new ToastStore();
