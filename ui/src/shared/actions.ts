// The action wrapper: runs a user action against the back end and turns its
// outcome into a toast. The one place where a failed user action is reported.
import { toasts as pageToasts, type ToastStore } from './toasts.svelte';

export interface ActionOptions {
  /** Shown as a success toast when the action succeeds. */
  success?: string;
  /** Shown in place of the back end's text when the action fails. */
  failure?: string;
  /**
   * Shows the back end's text after `failure` ("failure: reason"): where the
   * reason is the user's to act on (a damaged archive, a file too large).
   */
  withReason?: boolean;
}

/** The text of a failure: a refused command rejects with the back end's text itself. */
export function failureText(error: unknown): string {
  return typeof error === 'string' ? error : String(error);
}

/**
 * The action's result (true in place of undefined; null stays null), or
 * undefined after a failure, which is shown as an error toast. Never throws.
 */
export async function runAction<T>(
  action: () => Promise<T> | T,
  options: ActionOptions = {},
  toasts: ToastStore = pageToasts,
): Promise<T | true | undefined> {
  try {
    const result = await action();
    if (options.success) toasts.success(options.success);
    return result === undefined ? true : result;
  } catch (error) {
    const reason = failureText(error);
    if (options.failure === undefined) toasts.error(reason);
    else toasts.error(options.withReason && reason !== '' ? `${options.failure}: ${reason}` : options.failure);
    return undefined;
  }
}
