// Reports every uncaught error and unhandled rejection of the page: one line to
// the back end's interface error log and a red box under the mounted frame.
// Imported first by main.ts so its listeners exist before anything else runs.
import { invoke } from './ipc';

const FALLBACK_TITLE = 'Interface error';
const BOX_STYLE =
  'margin:16px;padding:14px;border:1px solid #ef5b6b;border-radius:8px;background:#1a1216;' +
  'color:#ffd7dc;font:12px/1.5 Consolas,monospace;white-space:pre-wrap';

let titleProvider: () => string = () => FALLBACK_TITLE;

export function setUiErrorTitle(provider: () => string): void {
  titleProvider = provider;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return `${error.message}\n${error.stack ?? ''}`;
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}

export function reportUiError(kind: string, error: unknown, show = true): void {
  try {
    const line = `[${kind}] ${errorText(error)}`;
    // Not awaited; a failing log call must not produce another report.
    invoke('log_frontend_error', { message: line }).catch(() => {});
    if (!show) return;
    const root = document.getElementById('app');
    if (!root) return;
    let title: string;
    try {
      title = titleProvider();
    } catch {
      title = FALLBACK_TITLE;
    }
    const box = document.createElement('pre');
    box.setAttribute('style', BOX_STYLE);
    box.textContent = `${title}\n\n${line}`;
    root.appendChild(box);
  } catch {
    // The reporter never throws.
  }
}

// The browser's own notice that some size changes were put off to the next frame: nothing was
// thrown and nothing is lost, so it goes to the log (where a loop of ours shows) but the user is
// shown no error for it.
const RESIZE_NOTICE = /^ResizeObserver loop /;

export function installErrorReporter(target: Window = window): void {
  target.addEventListener('error', (event: ErrorEvent) => {
    const notice = !event.error && RESIZE_NOTICE.test(event.message ?? '');
    reportUiError('error', event.error ?? event.message, !notice);
  });
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    reportUiError('unhandledrejection', event.reason);
  });
}

installErrorReporter();
