// The save machine of the note editor: one pending job, one save in flight,
// the newest revision seen of each note, drafts in local storage, and the
// conflict with another window. A key in a long note writes no draft: writing
// one costs the whole note, so it is written once typing pauses (at the latest a
// second after the first key not yet in it), and at once before a save, when the
// editor goes away and when the host says the page is being left (`keepDraft`).
// A short note's draft costs next to nothing and is written on the key itself. The drain is the only caller of `noteUpdate`,
// so a burst of typing costs at most one save in flight and one waiting.
// Plain TypeScript: the editor mirrors `note`, `saveState` and `conflict`
// through `host.update()` and shows the fields that `host.show()` hands it.
import type { Note, NoteInput } from '../lib/types';
import { noonOf } from '../shared/format';
import { Drafts, type SaveJob } from './drafts';

export type SaveState = 'clean' | 'dirty' | 'saving' | 'saved';

/** The words by which the back end's revision refusal is recognised. */
export const CONFLICT_MARK = 'đã thay đổi ở cửa sổ khác';
export const AUTOSAVE_MS = 700;
/** A draft taken over on load is saved this soon. */
export const DRAFT_RESUME_MS = 300;
/** The draft is written this long after the last change... */
export const DRAFT_MS = 250;
/** ...or this long after the first change it lacks, whichever comes first. */
export const DRAFT_MAX_MS = 1000;
/** A change of a note shorter than this (title and body, in UTF-16 units) is written at once. */
export const DRAFT_NOW_MAX = 16_000;

export interface Conflict {
  job: SaveJob;
  latest: Note;
}

export interface SaverApi {
  noteUpdate(id: string, input: NoteInput): Promise<Note>;
  noteGet(id: string): Promise<Note>;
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
  /** False while a field shows what no save can carry (a date typed wrong): the save waits. */
  ready?(): boolean;
}

export interface SaverTimers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export type OpenResult =
  | { kind: 'loaded'; note: Note }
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

/**
 * The editable fields of `input` hold what `note` holds: a save of it would change nothing. The day
 * is compared as its day (a note stored at another hour of it shows the same day), a journal
 * note's not at all (its day is its own).
 */
export function sameAsNote(note: Note, input: NoteInput): boolean {
  const sameDay =
    note.isJournal ||
    (note.noteDate == null || input.noteDate == null
      ? note.noteDate == null && input.noteDate == null
      : noonOf(note.noteDate) === noonOf(input.noteDate));
  return (
    sameDay &&
    (input.title ?? '').trim() === note.title &&
    (input.body ?? '') === note.body &&
    (input.categoryId ?? null) === note.categoryId &&
    (input.projectId ?? null) === note.projectId &&
    (input.isPinned ?? note.isPinned) === note.isPinned
  );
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
  /** The pending job's draft is due: the debounce and the longest wait. */
  #draftTimers: [unknown, unknown] | null = null;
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

  /** A change of the note on screen: it becomes the pending job, its draft due; the autosave restarts. */
  mark(input: NoteInput): void {
    if (!this.note) return;
    // Back to what is stored (or never away from it): nothing to save. Not while a save is out,
    // as the note it lands may differ from the one on hand.
    if (!this.#running && sameAsNote(this.note, input)) {
      this.#unmark();
      return;
    }
    const job: SaveJob = { id: this.note.id, input };
    this.#pending = job;
    if ((input.body?.length ?? 0) + (input.title?.length ?? 0) < DRAFT_NOW_MAX) {
      this.#dropDraftTimers();
      this.#drafts.write(job);
    } else {
      this.#dueDraft();
    }
    this.#set('dirty');
    this.#startTimer(AUTOSAVE_MS);
  }

  #unmark(): void {
    if (!this.#pending) return;
    this.#clearTimer();
    this.#dropDraftTimers();
    this.#drafts.remove(this.#pending.id);
    this.#pending = null;
    this.#set('clean');
  }

  #dueDraft(): void {
    const write = () => this.keepDraft();
    if (this.#draftTimers) {
      this.#timers.clear(this.#draftTimers[0]);
      this.#draftTimers[0] = this.#timers.set(write, DRAFT_MS);
    } else {
      this.#draftTimers = [this.#timers.set(write, DRAFT_MS), this.#timers.set(write, DRAFT_MAX_MS)];
    }
  }

  #dropDraftTimers(): void {
    if (!this.#draftTimers) return;
    for (const handle of this.#draftTimers) this.#timers.clear(handle);
    this.#draftTimers = null;
  }

  /**
   * Writes the pending job's draft now if it is due, with the revision its save would send
   * (the page is being left, or hidden).
   */
  keepDraft(): void {
    if (!this.#draftTimers) return;
    this.#dropDraftTimers();
    const job = this.#pending;
    if (!job) return;
    this.#drafts.write(this.#againstKnown(job));
  }

  /** Saves what is pending; true when nothing of it is left unsaved. */
  async flush(): Promise<boolean> {
    this.#clearTimer();
    // The draft goes first: should the program end during the save, the job is still there.
    this.keepDraft();
    while (this.#running) {
      const running = this.#running;
      const ok = await running;
      // a refused save leaves its job pending, or in an open conflict
      if (!ok && (this.#pending || this.conflict)) return false;
      if (this.#running === running) break;
    }
    if (!this.#pending) return true;
    // held, pending and in its draft, until the field reads right
    if (this.#host.ready && !this.#host.ready()) return false;
    const drain = this.#drain();
    this.#running = drain;
    const ok = await drain;
    if (this.#running === drain) this.#running = null;
    return ok && !this.#pending;
  }

  /** The job with the revision its save must be checked against: the last one seen, else its own. */
  #againstKnown(job: SaveJob): SaveJob {
    return { id: job.id, input: { ...job.input, expectedRev: this.#known.get(job.id) ?? job.input.expectedRev ?? null } };
  }

  async #drain(): Promise<boolean> {
    while (this.#pending && (this.#host.ready?.() ?? true)) {
      const taken = this.#pending;
      this.#pending = null;
      const job = this.#againstKnown(taken);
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
    // the conflict dialog says it all; a failure toast beside it would tell of a fault that is none
    if (!this.conflict) this.#host.error('save');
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
    try {
      note = await this.#api.noteGet(id);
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
    return { kind: 'loaded', note };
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
    this.#dropDraftTimers();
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
    this.#dropDraftTimers();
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
