// Extra windows of the page: another application window and the print window.
// Their labels carry the prefixes that the shell grants the page's rights to.
import { createWindow, openUrl, type WindowOptions } from '../lib/ipc';
import { runAction } from './actions';
import { translate } from './i18n';
import { toasts as pageToasts, type ToastStore } from './toasts.svelte';

/** The maker's web address shown in the brand and on the lock screen. */
export const MAKER_URL = 'https://kelmora.com';
export const MAKER_LABEL = 'kelmora.com';
/** The title of the window `main`, which extra application windows take too. */
export const APP_TITLE = 'Orvane — kelmora.com';

export interface WindowDeps {
  create?: (options: WindowOptions) => Promise<void>;
  now?: () => number;
  toasts?: ToastStore;
}

async function open(options: WindowOptions, failKey: string, deps: WindowDeps): Promise<boolean> {
  try {
    await (deps.create ?? createWindow)(options);
    return true;
  } catch {
    (deps.toasts ?? pageToasts).error(translate(failKey));
    return false;
  }
}

/** Opens another application window; it runs its own frame. */
export function openAppWindow(deps: WindowDeps = {}): Promise<boolean> {
  const now = (deps.now ?? Date.now)();
  return open(
    { label: `window-${now}`, url: '/', title: APP_TITLE, width: 1100, height: 760, minWidth: 760, minHeight: 520 },
    'window.openFail',
    deps,
  );
}

/** Opens the print view of the notes that are not archived. */
export function openPrintWindow(deps: WindowDeps = {}): Promise<boolean> {
  const now = (deps.now ?? Date.now)();
  return open(
    { label: `print-${now}`, url: '/?mode=print-notes', title: translate('print.title'), width: 900, height: 760 },
    'print.openFail',
    deps,
  );
}

/** Opens the maker's web address; a refusal shows the shell's text. */
export function openMakerSite(): void {
  void runAction(() => openUrl(MAKER_URL));
}
