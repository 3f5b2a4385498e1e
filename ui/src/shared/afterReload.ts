// A word for the page that a reload is about to start: the reload wipes the toasts, so what
// the user should still read afterwards (a restore that succeeded) waits in the tab's session
// storage and is taken once by the next page.

const KEY = 'orvane:afterReload';

/** What the next page of this tab shows; an older word is replaced unless `keepOlder`. */
export function keepForNextPage(message: string, keepOlder = false, store: Storage | undefined = sessionStore()): void {
  try {
    if (keepOlder && store?.getItem(KEY)) return;
    store?.setItem(KEY, message);
  } catch {
    // no storage: the word is lost, the reload still happens
  }
}

/** The word left by the page before, once: later calls find nothing. */
export function takeFromLastPage(store: Storage | undefined = sessionStore()): string | null {
  try {
    const message = store?.getItem(KEY) ?? null;
    store?.removeItem(KEY);
    return message;
  } catch {
    return null;
  }
}

function sessionStore(): Storage | undefined {
  return typeof sessionStorage === 'undefined' ? undefined : sessionStorage;
}
