// The one place that knows how the page reaches the desktop shell.
// Implemented by the shell bridge; every other module goes through these.

export type Unlisten = () => void;

/** Invokes a back-end command; rejects with the back end's error text. */
export declare function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
/** Listens to a back-end event; resolves to the function that stops listening. */
export declare function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
