// The save machine of the note editor: one pending job, one save in flight,
// the newest revision seen of each note, drafts in local storage, and the
// conflict with another window. The drain is the only caller of `noteUpdate`,
// so a burst of typing costs at most one save in flight and one waiting.
// Plain TypeScript: the editor mirrors `note`, `saveState` and `conflict`
// through `host.update()` and shows the fields that `host.show()` hands it.
import type { Note, NoteInput, NoteListItem } from '../lib/types';
import { Drafts, type SaveJob } from './drafts';

export type SaveState = 'clean' | 'dirty' | 'saving' | 'saved';

/** The words by which the back end's revision refusal is recognised. */
export const CONFLICT_MARK = 'đã thay đổi ở cửa sổ khác';
export const AUTOSAVE_MS = 700;
/** A draft taken over on load is saved this soon. */
export const DRAFT_RESUME_MS = 300;

export interface Conflict {
  job: SaveJob;
  latest: Note;
}

export interface SaverApi {
  noteUpdate(id: string, input: NoteInput): Promise<Note>;
  noteGet(id: string): Promise<Note>;
  noteBacklinks(id: string): Promise<NoteListItem[]>;
}

export interface SaverHost {
  /** The fields take these values (a load, a draft taken over, a conflict choice). */
  show(input: NoteInput): void;
  /** A save of the note on screen answered this note. */
  saved(note: Note): void;
  /** After each successful save (the host reloads its lists). */
  changed(): void;
  /** A failure to tell the user. */
  error(kind: 'save' | 'load'): void;
  /** `note`, `saveState` or `conflict` changed. */
  update(): void;
}

export interface SaverTimers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export type OpenResult =
  | { kind: 'loaded'; note: Note; backlinks: NoteListItem[] }
  | { kind: 'kept' } // the previous note could not be saved: it stays on screen
  | { kind: 'stale' } // another load started meanwhile
  | { kind: 'failed' };

const pageTimers: SaverTimers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The editable fields of a note as an input. */
export function inputOfNote(note: Note): NoteInput {
  return {
    title: note.title,
    body: note.body,
    categoryId: note.categoryId,
    projectId: note.projectId,
    noteDate: note.noteDate,
    isPinned: note.isPinned,
    expectedRev: note.rev,
  };
}

export class NoteSaver {
  note: Note | null = null;
  saveState: SaveState = 'clean';
  conflict: Conflict | null = null;

  readonly #api: SaverApi;
  readonly #host: SaverHost;
  readonly #drafts: Drafts;
  readonly #timers: SaverTimers;
  readonly #known = new Map<string, number>();
  #pending: SaveJob | null = null;
  #running: Promise<boolean> | null = null;
  #timer: unknown = null;
  #loads = 0;

  constructor(api: SaverApi, host: SaverHost, drafts: Drafts = new Drafts(), timers: SaverTimers = pageTimers) {
    this.#api = api;
    this.#host = host;
    this.#drafts = drafts;
    this.#timers = timers;
  }

  /** The newest revision seen of a note. */
  knownRev(id: string): number | undefined {
    return this.#known.get(id);
  }

  get pending(): SaveJob | null {
    return this.#pending;
  }

  #set(state: SaveState): void {
    this.saveState = state;
    this.#host.update();
  }

  #clearTimer(): void {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  }

  #startTimer(ms: number): void {
    this.#clearTimer();
    this.#timer = this.#timers.set(() => {
      this.#timer = null;
      void this.flush();
    }, ms);
  }

  /** A change of the note on screen: it becomes the pending job and its draft; the autosave restarts. */
  mark(input: NoteInput): void {
    if (!this.note) return;
    const job: SaveJob = { id: this.note.id, input };
    this.#pending = job;
    this.#drafts.write(job);
    this.#set('dirty');
    this.#startTimer(AUTOSAVE_MS);
  }

  /** Saves what is pending; true when nothing of it is left unsaved. */
  async flush(): Promise<boolean> {
    this.#clearTimer();
    while (this.#running) {
      const running = this.#running;
      const ok = await running;
      // a refused save leaves its job pending, or in an open conflict
      if (!ok && (this.#pending || this.conflict)) return false;
      if (this.#running === running) break;
    }
    if (!this.#pending) return true;
    const drain = this.#drain();
    this.#running = drain;
    const ok = await drain;
    if (this.#running === drain) this.#running = null;
    return ok && !this.#pending;
  }

  async #drain(): Promise<boolean> {
    while (this.#pending) {
      const taken = this.#pending;
      this.#pending = null;
      const expectedRev = this.#known.get(taken.id) ?? taken.input.expectedRev ?? null;
      const job: SaveJob = { id: taken.id, input: { ...taken.input, expectedRev } };
      this.#set('saving');
      let saved: Note;
      try {
        saved = await this.#api.noteUpdate(job.id, job.input);
      } catch (error) {
        await this.#failed(job, error);
        return false;
      }
      this.#known.set(saved.id, saved.rev);
      // A newer edit of the same note keeps its draft, now against the new revision,
      // so that reopening it later does not raise a conflict with this very save.
      const newer = this.#pending as SaveJob | null;
      if (newer && newer.id === saved.id) this.#drafts.write({ id: newer.id, input: { ...newer.input, expectedRev: saved.rev } });
      else this.#drafts.remove(saved.id);
      if (this.note?.id === saved.id) {
        this.note = saved;
        this.#host.saved(saved);
      }
      this.#set(this.#pending ? 'dirty' : 'saved');
      this.#host.changed();
    }
    return true;
  }

  async #failed(job: SaveJob, error: unknown): Promise<void> {
    const pending = this.#pending;
    const keep = pending && pending.id === job.id ? pending : job;
    this.#drafts.write(keep);
    const text = typeof error === 'string' ? error : String(error);
    if (text.includes(CONFLICT_MARK)) {
      try {
        const latest = await this.#api.noteGet(keep.id);
        this.#pending = null;
        this.conflict = { job: keep, latest };
      } catch {
        this.#pending = keep;
      }
    } else {
      this.#pending = keep;
    }
    this.#set('dirty');
    this.#host.error('save');
  }

  /**
   * Loads a note after saving what the previous one left pending; a failed
   * save keeps the previous note on screen. A stored draft of the same
   * revision is taken over, one of another revision raises the conflict.
   */
  async open(id: string): Promise<OpenResult> {
    const load = ++this.#loads;
    if (this.conflict) {
      this.conflict = null;
      this.#host.update();
    }
    const saved = await this.flush();
    if (load !== this.#loads) return { kind: 'stale' };
    if (!saved) return { kind: 'kept' };
    let note: Note;
    let backlinks: NoteListItem[];
    try {
      [note, backlinks] = await Promise.all([this.#api.noteGet(id), this.#api.noteBacklinks(id)]);
    } catch {
      if (load !== this.#loads) return { kind: 'stale' };
      this.#host.error('load');
      return { kind: 'failed' };
    }
    if (load !== this.#loads) return { kind: 'stale' };
    this.note = note;
    this.#known.set(note.id, note.rev);
    this.#host.show(inputOfNote(note));
    const draft = this.#drafts.read(note.id);
    if (!draft) {
      this.#set('clean');
    } else if ((draft.input.expectedRev ?? note.rev) === note.rev) {
      this.#host.show({ ...draft.input, title: (draft.input.title ?? '').trim() });
      this.#pending = draft;
      this.#set('dirty');
      this.#startTimer(DRAFT_RESUME_MS);
    } else {
      this.conflict = { job: draft, latest: note };
      this.#set('dirty');
    }
    return { kind: 'loaded', note, backlinks };
  }

  /** The editor goes away or another note is asked for: the load is dropped, the pending job saved. */
  abandon(): void {
    this.#loads += 1;
    void this.flush();
  }

  /** Overwrites the other window's version with the kept job. */
  keepMine(): Promise<boolean> {
    const c = this.conflict;
    if (!c) return Promise.resolve(true);
    const job: SaveJob = { id: c.job.id, input: { ...c.job.input, expectedRev: c.latest.rev } };
    this.#known.set(job.id, c.latest.rev);
    this.#host.show(job.input);
    this.#pending = job;
    this.#drafts.write(job);
    this.conflict = null;
    this.#host.update();
    return this.flush();
  }

  /** Drops the kept job and shows the other window's version. */
  loadLatest(): void {
    const c = this.conflict;
    if (!c) return;
    this.#clearTimer();
    this.#pending = null;
    this.#drafts.remove(c.latest.id);
    this.note = c.latest;
    this.#known.set(c.latest.id, c.latest.rev);
    this.#host.show(inputOfNote(c.latest));
    this.conflict = null;
    this.#set('clean');
  }

  /** Before a delete: unsaved edits are dropped and a save in flight is waited for. */
  async settleForDelete(): Promise<void> {
    this.#pending = null;
    this.#clearTimer();
    while (this.#running) await this.#running;
    this.#pending = null;
  }

  deleted(id: string): void {
    this.#drafts.remove(id);
    this.#known.delete(id);
  }

  /** A write of the note answered by another command (archive, or a pin made from the list). */
  adopt(note: Note): void {
    const known = this.#known.get(note.id);
    if (known === undefined || note.rev > known) this.#known.set(note.id, note.rev);
    if (this.note?.id === note.id && note.rev >= this.note.rev) {
      this.note = note;
      this.#host.update();
    }
  }
}
