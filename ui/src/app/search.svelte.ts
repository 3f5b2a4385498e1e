// Hit counts of the top bar's search, shown on the tabs. One pair of count
// queries per pause in typing; an answer that a later change overtook is dropped.
import { CommandApi } from '../lib/commands';
import type { NoteFilter, Page, ProjectFilter } from '../lib/types';

export const SEARCH_DELAY_MS = 180;

export interface SearchCounts {
  projects: number;
  notes: number;
}

export interface SearchApi {
  projectsPage(filter: ProjectFilter, offset: number, limit: number): Promise<Page<unknown>>;
  notesPage(filter: NoteFilter, offset: number, limit: number): Promise<Page<unknown>>;
}

export class SearchCounter {
  counts: SearchCounts | null = $state(null);

  #seq = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #query = '';
  readonly #api: SearchApi;

  constructor(api: SearchApi = CommandApi) {
    this.#api = api;
  }

  /** Called at every change of the search text or of whether the frame shows. */
  update(text: string, showing: boolean): void {
    this.#cancel();
    const query = text.trim();
    this.#query = showing ? query : '';
    if (!showing || query === '') {
      this.counts = null;
      return;
    }
    const seq = this.#seq;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.#ask(seq, query);
    }, SEARCH_DELAY_MS);
  }

  /** Stops the timer for good (the frame unmounts). */
  dispose(): void {
    this.#cancel();
  }

  // Every change supersedes whatever is pending or in flight.
  #cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.#seq += 1;
  }

  async #ask(seq: number, query: string): Promise<void> {
    const filter = { query, includeArchived: true };
    try {
      const [projects, notes] = await Promise.all([
        this.#api.projectsPage(filter, 0, 1),
        this.#api.notesPage(filter, 0, 1),
      ]);
      if (seq !== this.#seq || query !== this.#query) return;
      this.counts = { projects: projects.total, notes: notes.total };
    } catch {
      if (seq === this.#seq) this.counts = null;
    }
  }
}
