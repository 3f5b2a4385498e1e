// A component whose chunk is fetched the first time it is needed, so that the
// working frame's start holds no code of screens the user has not opened.
import type { Component } from 'svelte';

// each dialog has props of its own
export class LazyComponent<C extends Component<any>> {
  /** The component once its chunk is in; null until then. */
  component: C | null = $state(null);
  readonly #load: () => Promise<{ default: C }>;
  #loading: Promise<C> | null = null;

  constructor(load: () => Promise<{ default: C }>) {
    this.#load = load;
  }

  /** Fetches the chunk once; a failed fetch is tried again on the next need. */
  need(): Promise<C> {
    this.#loading ??= this.#load().then(
      (module) => (this.component = module.default),
      (error: unknown) => {
        this.#loading = null;
        throw error;
      },
    );
    return this.#loading;
  }
}
