// Unsaved states of notes in the page's local storage, one entry per note, so
// that a closed window or a failed save loses nothing. Storage failures (full,
// disabled, unparsable text) are ignored: the save goes on without a draft.
import type { NoteInput } from '../lib/types';

export const DRAFT_PREFIX = 'orvane-note-draft:';

/** One save of one note: the whole input the editor shows. */
export interface SaveJob {
  id: string;
  input: NoteInput;
}

/** The subset of `Storage` the drafts use. */
export type DraftStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function pageStorage(): DraftStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export class Drafts {
  readonly #storage: () => DraftStorage | null;

  constructor(storage: () => DraftStorage | null = pageStorage) {
    this.#storage = storage;
  }

  /** The stored job of this note, or null when none parses as one. */
  read(id: string): SaveJob | null {
    try {
      const raw = this.#storage()?.getItem(DRAFT_PREFIX + id);
      if (raw == null) return null;
      const job = JSON.parse(raw) as Partial<SaveJob> | null;
      if (!job || typeof job !== 'object' || job.id !== id) return null;
      if (!job.input || typeof job.input !== 'object') return null;
      return { id, input: job.input };
    } catch {
      return null;
    }
  }

  write(job: SaveJob): void {
    try {
      this.#storage()?.setItem(DRAFT_PREFIX + job.id, JSON.stringify(job));
    } catch {
      // the save goes on without a draft
    }
  }

  remove(id: string): void {
    try {
      this.#storage()?.removeItem(DRAFT_PREFIX + id);
    } catch {
      // nothing to do
    }
  }
}
