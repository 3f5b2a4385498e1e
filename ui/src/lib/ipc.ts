// The one place that knows how the page reaches the desktop shell.
//
// Two WebKit message handlers, both answering through the message reply:
//   `invoke` carries back-end commands (JSON text {"cmd", "args"}) to the command table;
//   `shell`  carries the shell's own operations (dialogs, opener, windows, zoom), which never
//            reach the command table and are checked by the shell against the window's label.
// Each reply is a JSON text {"ok": <result>} or {"err": "<text>"}. Events arrive through
// `window.__orvaneEvent(name, payload)`, which the shell evaluates in the page.

export type Unlisten = () => void;

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
    __orvaneEvent?: (event: string, payload: unknown) => void;
  }
}

type Answer = { ok: unknown } | { err: string };

async function post(handlerName: 'invoke' | 'shell', request: object): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.[handlerName];
  if (!handler) throw 'Orvane shell is not available';
  let raw: unknown;
  try {
    raw = await handler.postMessage(JSON.stringify(request));
  } catch (error) {
    // Failures always reach callers as text, like the back end's own refusals.
    throw error instanceof Error ? error.message : String(error);
  }
  const answer = JSON.parse(String(raw)) as Answer;
  if ('err' in answer) throw answer.err;
  return answer.ok;
}

/** Invokes a back-end command; rejects with the back end's error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return post('invoke', { cmd, args }) as Promise<T>;
}

const listeners = new Map<string, Set<(payload: unknown) => void>>();

function dispatchEvent(event: string, payload: unknown): void {
  for (const handler of [...(listeners.get(event) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      // Reported like any uncaught error, without stopping the other listeners.
      setTimeout(() => {
        throw error;
      });
    }
  }
}

if (typeof window !== 'undefined') window.__orvaneEvent = dispatchEvent;

/** Listens to a back-end event; resolves to the function that stops listening. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const fn = handler as (payload: unknown) => void;
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(fn);
  return () => {
    listeners.get(event)?.delete(fn);
  };
}

// ---- the shell's own operations ----

function shellOp<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return post('shell', { op, args }) as Promise<T>;
}

export interface WindowOptions {
  label: string;
  /** The app's own page only: "/" or "/?..." or "index.html...". */
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth?: number;
  minHeight?: number;
}

/** Opens a new window showing the app's own page. */
export function createWindow(options: WindowOptions): Promise<void> {
  return shellOp<null>('create_window', { ...options }).then(() => undefined);
}

/** Sets the zoom factor of the calling window's web view. */
export function setZoom(factor: number): Promise<void> {
  return shellOp<null>('set_zoom', { factor }).then(() => undefined);
}

export interface DialogFilter {
  name: string;
  /** Extensions without dots. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

/** The open dialog: a path, a list of paths when `multiple`, or null when nothing was chosen. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return shellOp<string | string[] | null>('open_dialog', { ...options });
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The save dialog: the chosen path or null. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return shellOp<string | null>('save_dialog', { ...options });
}

/** Opens a mailto:, tel:, http:// or https:// address with the system's default handler. */
export function openUrl(url: string): Promise<void> {
  return shellOp<null>('open_url', { url }).then(() => undefined);
}

/** Opens an existing local folder in the system's file manager. */
export function openFolder(path: string): Promise<void> {
  return shellOp<null>('open_folder', { path }).then(() => undefined);
}

/** The address under which the shell serves a file of the attachments folder. */
export function convertFileSrc(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  return `/attachment/${encodeURIComponent(name)}`;
}
