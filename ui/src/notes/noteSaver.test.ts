// The editor's save machine against a fake back end that keeps revisions like
// the real one and holds every save until the test answers it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, NoteInput } from '../lib/types';
import { DRAFT_PREFIX, Drafts, type SaveJob } from './drafts';
import { AUTOSAVE_MS, DRAFT_MAX_MS, DRAFT_MS, DRAFT_NOW_MAX, DRAFT_RESUME_MS, NoteSaver, type OpenResult } from './noteSaver';
import { advance } from '../shared/testControls';

const CONFLICT = 'Dữ liệu không hợp lệ: Ghi chú đã thay đổi ở cửa sổ khác hoặc đã bị xóa; hãy tải lại trước khi lưu';

function note(id: string, rev: number, body: string): Note {
  return {
    id,
    categoryId: null,
    projectId: null,
    title: id.toUpperCase(),
    body,
    isPinned: false,
    isJournal: false,
    noteDate: null,
    archivedAt: null,
    rev,
    createdAt: 1,
    updatedAt: 1 + rev,
  };
}

interface Held {
  id: string;
  input: NoteInput;
  resolve: (n: Note) => void;
  reject: (e: unknown) => void;
}

class FakeBackend {
  store = new Map<string, Note>();
  held: Held[] = [];
  sent: string[] = []; // "id@expectedRev:body"
  failGet = false;

  constructor() {
    this.store.set('a', note('a', 1, 'a1'));
    this.store.set('b', note('b', 4, 'b4'));
  }

  api = {
    noteUpdate: (id: string, input: NoteInput) =>
      new Promise<Note>((resolve, reject) => {
        this.sent.push(`${id}@${input.expectedRev}:${input.body}`);
        this.held.push({ id, input, resolve, reject });
      }),
    noteGet: async (id: string) => {
      if (this.failGet) throw 'Lỗi cơ sở dữ liệu: disk I/O error';
      return { ...this.store.get(id)! };
    },
  };

  /** Answers the oldest held save as the back end would, or with the given failure. */
  answer(failure?: string): void {
    const h = this.held.shift();
    if (!h) throw new Error('no save in flight');
    const stored = this.store.get(h.id)!;
    if (failure) return h.reject(failure);
    if (h.input.expectedRev != null && h.input.expectedRev !== stored.rev) return h.reject(CONFLICT);
    const next = { ...stored, body: h.input.body ?? '', isPinned: h.input.isPinned ?? stored.isPinned, rev: stored.rev + 1 };
    this.store.set(h.id, next);
    h.resolve({ ...next });
  }

  /** Another window saves the note. */
  otherWindow(id: string, body: string): void {
    const stored = this.store.get(id)!;
    this.store.set(id, { ...stored, body, rev: stored.rev + 1 });
  }
}

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

let backend: FakeBackend;
let storage: ReturnType<typeof memoryStorage>;
let saver: NoteSaver;
let shown: NoteInput[];
let events: string[];

function make(): NoteSaver {
  return new NoteSaver(
    backend.api,
    {
      show: (input) => shown.push(input),
      saved: (n) => events.push(`saved ${n.id}@${n.rev}`),
      changed: () => events.push('changed'),
      error: (kind) => events.push(`error ${kind}`),
      update: () => {},
    },
    new Drafts(() => storage),
  );
}

function editBody(body: string): void {
  const n = saver.note!;
  saver.mark({ title: n.title, body, categoryId: null, projectId: null, noteDate: null, isPinned: false, expectedRev: n.rev });
}

const edit = editBody;

function draftOf(id: string): SaveJob | null {
  const raw = storage.map.get(DRAFT_PREFIX + id);
  return raw ? (JSON.parse(raw) as SaveJob) : null;
}

beforeEach(async () => {
  vi.useFakeTimers();
  backend = new FakeBackend();
  storage = memoryStorage();
  shown = [];
  events = [];
  saver = make();
  await saver.open('a');
});

afterEach(() => {
  vi.useRealTimers();
});

type Step =
  | ['edit', string]
  | ['wait', number]
  | ['answer']
  | ['fail', string]
  | ['flush']
  | ['open', string]
  | ['other', string, string]
  | ['keepMine']
  | ['loadLatest'];

interface Case {
  name: string;
  steps: Step[];
  sent: string[];
  state: string;
  conflict?: boolean;
  /** how many times the user is told that a save failed */
  saveFailures?: number;
  draft?: string | null; // body of note a's draft
  onScreen?: string;
}

const cases: Case[] = [
  {
    name: 'typing sends nothing until 700 ms after the last change',
    steps: [['edit', 'x'], ['wait', 500], ['edit', 'xy'], ['wait', AUTOSAVE_MS - 1]],
    sent: [],
    state: 'dirty',
    draft: 'xy',
  },
  {
    name: 'the autosave saves the last state with the loaded revision',
    steps: [['edit', 'x'], ['edit', 'xy'], ['wait', AUTOSAVE_MS], ['answer']],
    sent: ['a@1:xy'],
    state: 'saved',
    draft: null,
  },
  {
    name: 'Ctrl+S saves at once',
    steps: [['edit', 'x'], ['flush'], ['answer']],
    sent: ['a@1:x'],
    state: 'saved',
    draft: null,
  },
  {
    name: 'typing during a save sends one more save with the revision the first returned',
    steps: [['edit', 'x'], ['flush'], ['edit', 'x1'], ['edit', 'x12'], ['wait', AUTOSAVE_MS], ['answer'], ['answer']],
    sent: ['a@1:x', 'a@2:x12'],
    state: 'saved',
    draft: null,
  },
  {
    name: 'a newer edit keeps its draft against the new revision while the first save lands',
    steps: [['edit', 'x'], ['flush'], ['edit', 'x1'], ['answer']],
    sent: ['a@1:x', 'a@2:x1'],
    state: 'saving',
    draft: 'x1',
  },
  {
    name: 'a failed save keeps the job pending and in the draft; the next flush retries it',
    steps: [['edit', 'x'], ['flush'], ['fail', 'Lỗi cơ sở dữ liệu: database is locked'], ['wait', 5000]],
    sent: ['a@1:x'],
    state: 'dirty',
    saveFailures: 1,
    draft: 'x',
  },
  {
    name: 'after a failure the next change saves the newest state',
    steps: [['edit', 'x'], ['flush'], ['fail', 'Lỗi cơ sở dữ liệu: database is locked'], ['edit', 'xz'], ['flush'], ['answer']],
    sent: ['a@1:x', 'a@1:xz'],
    state: 'saved',
    draft: null,
  },
  {
    name: 'another window saved first: the conflict opens and the job stays in the draft',
    steps: [['other', 'a', 'theirs'], ['edit', 'mine'], ['flush'], ['answer']],
    sent: ['a@1:mine'],
    state: 'dirty',
    conflict: true,
    // the dialog alone tells of it
    saveFailures: 0,
    draft: 'mine',
  },
  {
    name: 'keep mine saves over the other version with its revision',
    steps: [['other', 'a', 'theirs'], ['edit', 'mine'], ['flush'], ['answer'], ['keepMine'], ['answer']],
    sent: ['a@1:mine', 'a@2:mine'],
    state: 'saved',
    conflict: false,
    draft: null,
    onScreen: 'mine',
  },
  {
    name: 'load latest shows the other version and removes the draft',
    steps: [['other', 'a', 'theirs'], ['edit', 'mine'], ['flush'], ['answer'], ['loadLatest'], ['wait', 5000]],
    sent: ['a@1:mine'],
    state: 'clean',
    conflict: false,
    draft: null,
    onScreen: 'theirs',
  },
  {
    name: 'switching note while saving waits for the save, then loads the other note',
    steps: [['edit', 'x'], ['flush'], ['open', 'b'], ['answer']],
    sent: ['a@1:x'],
    state: 'clean',
    draft: null,
    onScreen: 'b4',
  },
  {
    name: 'switching note while the save fails keeps the note on screen',
    steps: [['edit', 'x'], ['flush'], ['open', 'b'], ['fail', 'Lỗi cơ sở dữ liệu: disk full']],
    sent: ['a@1:x'],
    state: 'dirty',
    draft: 'x',
    onScreen: 'a1',
  },
  {
    name: 'switching note flushes the pending edit of the note on screen first',
    steps: [['edit', 'x'], ['open', 'b'], ['answer'], ['edit', 'b!'], ['wait', AUTOSAVE_MS], ['answer']],
    sent: ['a@1:x', 'b@4:b!'],
    state: 'saved',
    draft: null,
    onScreen: 'b4',
  },
  {
    name: 'a change to what is stored marks nothing',
    steps: [['edit', 'a1'], ['wait', 5000]],
    sent: [],
    state: 'clean',
    draft: null,
  },
  {
    name: 'an edit put back before its save sends nothing and leaves no draft',
    steps: [['edit', 'x'], ['edit', 'a1'], ['wait', 5000]],
    sent: [],
    state: 'clean',
    draft: null,
  },
  {
    name: 'an edit put back while a save is out is saved: the note that save lands differs',
    steps: [['edit', 'x'], ['flush'], ['edit', 'a1'], ['answer'], ['wait', AUTOSAVE_MS], ['answer']],
    sent: ['a@1:x', 'a@2:a1'],
    state: 'saved',
    draft: null,
  },
];

describe('the save machine', () => {
  it.each(cases)('$name', async (c) => {
    let lastOpen: Promise<OpenResult> | null = null;
    for (const step of c.steps) {
      switch (step[0]) {
        case 'edit':
          edit(step[1]);
          break;
        case 'wait':
          await vi.advanceTimersByTimeAsync(step[1]);
          break;
        case 'answer':
          backend.answer();
          break;
        case 'fail':
          backend.answer(step[1]);
          break;
        case 'flush':
          void saver.flush();
          break;
        case 'open':
          lastOpen = saver.open(step[1]);
          break;
        case 'other':
          backend.otherWindow(step[1], step[2]);
          break;
        case 'keepMine':
          void saver.keepMine();
          break;
        case 'loadLatest':
          saver.loadLatest();
          break;
      }
      await advance();
    }
    if (lastOpen) await lastOpen;
    expect(backend.sent).toEqual(c.sent);
    expect(saver.saveState).toBe(c.state);
    if (c.conflict !== undefined) expect(saver.conflict !== null).toBe(c.conflict);
    if (c.saveFailures !== undefined) expect(events.filter((e) => e === 'error save')).toHaveLength(c.saveFailures);
    if (c.draft !== undefined) expect(draftOf('a')?.input.body ?? null).toBe(c.draft);
    if (c.onScreen !== undefined) expect(shown.at(-1)?.body).toBe(c.onScreen);
  });
});

describe('loading with a stored draft', () => {
  function storeDraft(id: string, body: string, expectedRev: number | null) {
    storage.setItem(DRAFT_PREFIX + id, JSON.stringify({ id, input: { title: '  Tựa  ', body, expectedRev } }));
  }

  it('takes over a draft of the loaded revision and saves it 300 ms later', async () => {
    storeDraft('b', 'draft text', 4);
    await saver.open('b');
    expect(shown.at(-1)).toMatchObject({ body: 'draft text', title: 'Tựa' });
    expect(saver.saveState).toBe('dirty');
    await vi.advanceTimersByTimeAsync(DRAFT_RESUME_MS - 1);
    expect(backend.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.sent).toEqual(['b@4:draft text']);
    backend.answer();
    await advance();
    expect(saver.saveState).toBe('saved');
    expect(draftOf('b')).toBeNull();
  });

  it('a draft without a revision counts as one of the loaded revision', async () => {
    storeDraft('b', 'no rev', null);
    await saver.open('b');
    expect(saver.conflict).toBeNull();
    expect(saver.saveState).toBe('dirty');
  });

  it('a draft of another revision opens the conflict at once and sends nothing', async () => {
    storeDraft('b', 'old draft', 3);
    await saver.open('b');
    expect(saver.conflict?.job.input.body).toBe('old draft');
    expect(saver.conflict?.latest.rev).toBe(4);
    expect(shown.at(-1)?.body).toBe('b4');
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.sent).toEqual([]);
  });

  it('unreadable drafts and drafts of another id read as none', async () => {
    for (const raw of ['{', 'null', JSON.stringify({ id: 'other', input: {} }), JSON.stringify({ id: 'b' })]) {
      storage.setItem(DRAFT_PREFIX + 'b', raw);
      await saver.open('b');
      expect(saver.saveState).toBe('clean');
      expect(saver.conflict).toBeNull();
    }
  });

  it('a storage that throws loses only the draft, never the save', async () => {
    const broken = new NoteSaver(
      backend.api,
      { show: () => {}, saved: () => {}, changed: () => {}, error: () => {}, update: () => {} },
      new Drafts(() => {
        throw new Error('disabled');
      }),
    );
    await broken.open('a');
    broken.mark({ body: 'z', expectedRev: 1 });
    void broken.flush();
    await advance();
    expect(backend.sent).toEqual(['a@1:z']);
  });

  it('a failed load tells the user and keeps the note on screen', async () => {
    backend.failGet = true;
    const result = await saver.open('b');
    expect(result.kind).toBe('failed');
    expect(events).toContain('error load');
    expect(saver.note?.id).toBe('a');
  });

  it('an older load answered after a newer one is dropped', async () => {
    const first = saver.open('b');
    const second = saver.open('a');
    expect((await first).kind).toBe('stale');
    expect((await second).kind).toBe('loaded');
    expect(saver.note?.id).toBe('a');
  });
});

describe('deleting and writes from elsewhere', () => {
  it('a delete drops the pending edit and waits for the save in flight', async () => {
    edit('x');
    void saver.flush();
    await advance();
    edit('xy');
    let settled = false;
    const done = saver.settleForDelete().then(() => (settled = true));
    await advance();
    expect(settled).toBe(false);
    backend.answer();
    await done;
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.sent).toEqual(['a@1:x']);
    saver.deleted('a');
    expect(draftOf('a')).toBeNull();
    expect(saver.knownRev('a')).toBeUndefined();
  });

  it('a pin written from the list lends its revision to the next save', async () => {
    backend.store.set('a', { ...backend.store.get('a')!, isPinned: true, rev: 2 });
    saver.adopt({ ...backend.store.get('a')! });
    edit('after pin');
    void saver.flush();
    await advance();
    backend.answer();
    await advance();
    expect(backend.sent).toEqual(['a@2:after pin']);
    expect(saver.conflict).toBeNull();
    expect(saver.saveState).toBe('saved');
  });

  it('a conflict whose latest version cannot be read keeps the job pending', async () => {
    backend.otherWindow('a', 'theirs');
    edit('mine');
    void saver.flush();
    await advance();
    backend.failGet = true;
    backend.answer();
    await advance();
    expect(saver.conflict).toBeNull();
    expect(saver.pending?.input.body).toBe('mine');
    expect(events.filter((e) => e === 'error save')).toHaveLength(1);
  });
});

describe('the draft of a change of a long note', () => {
  // Bodies of a long note: the text after this start is what the cases look at.
  const LONG = 'w'.repeat(DRAFT_NOW_MAX);
  const edit = (tail: string) => editBody(LONG + tail);
  const draftTail = () => draftOf('a')?.input.body?.slice(LONG.length);

  /** The tails of the bodies written to note a's draft, in order. */
  function writes(): string[] {
    const seen: string[] = [];
    const setItem = storage.setItem;
    storage.setItem = (k: string, v: string) => {
      if (k === DRAFT_PREFIX + 'a') seen.push(((JSON.parse(v) as SaveJob).input.body ?? '').slice(LONG.length));
      setItem(k, v);
    };
    return seen;
  }

  it('a short note is written on the key itself', () => {
    const seen = writes();
    editBody('short');
    expect(draftOf('a')?.input.body).toBe('short');
    expect(seen).toHaveLength(1);
  });

  it('a key writes nothing; a burst is written once, when typing pauses', async () => {
    const seen = writes();
    for (const body of ['x', 'xy', 'xyz']) {
      edit(body);
      expect(seen).toEqual([]);
      await vi.advanceTimersByTimeAsync(DRAFT_MS - 50);
    }
    expect(seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(50);
    expect(seen).toEqual(['xyz']);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(seen).toEqual(['xyz']);
  });

  it('steady typing is written at least every DRAFT_MAX_MS', async () => {
    const seen = writes();
    const step = DRAFT_MS / 2;
    let typed = '';
    for (let t = 0; t < 3 * DRAFT_MAX_MS; t += step) {
      typed += 'k';
      edit(typed);
      await vi.advanceTimersByTimeAsync(step);
      // the draft never lacks more than the keys of the last DRAFT_MAX_MS
      expect(typed.length - (draftTail() ?? '').length).toBeLessThanOrEqual(DRAFT_MAX_MS / step);
    }
    expect(seen.length).toBeGreaterThanOrEqual(3);
    expect(seen.length).toBeLessThanOrEqual(4);
  });

  // Each way of leaving the note writes its draft at once, before any timer and before any save answers.
  const leaving: { name: string; leave: () => unknown; sent: string[] }[] = [
    { name: 'the page hidden or left', leave: () => saver.keepDraft(), sent: [] },
    { name: 'the editor going away (another tab, the lock)', leave: () => saver.abandon(), sent: ['a@1:x'] },
    { name: 'another note opened', leave: () => void saver.open('b'), sent: ['a@1:x'] },
    { name: 'Ctrl+S', leave: () => void saver.flush(), sent: ['a@1:x'] },
  ];
  it.each(leaving)('$name writes the draft at once', async ({ leave, sent }) => {
    edit('x');
    leave();
    expect(draftOf('a')?.input).toMatchObject({ body: LONG + 'x', expectedRev: 1 });
    await advance();
    expect(backend.sent).toEqual(sent.map((s) => s.replace(':', `:${LONG}`)));
  });

  it('writes nothing when nothing is due', async () => {
    const seen = writes();
    saver.keepDraft();
    edit('x');
    await vi.advanceTimersByTimeAsync(DRAFT_MS);
    saver.keepDraft();
    expect(seen).toEqual(['x']);
  });

  it('a change dropped before its draft was written leaves no draft behind', async () => {
    edit('x');
    await saver.settleForDelete();
    await vi.advanceTimersByTimeAsync(2 * DRAFT_MAX_MS);
    expect(draftOf('a')).toBeNull();
  });

  it('carries the revision its save would send', async () => {
    // a pin from the list moved the note to revision 2 after the change was made on revision 1
    edit('x');
    saver.adopt({ ...backend.store.get('a')!, isPinned: true, rev: 2 });
    await vi.advanceTimersByTimeAsync(DRAFT_MS);
    expect(draftOf('a')?.input).toMatchObject({ body: LONG + 'x', expectedRev: 2 });
  });

  it('a draft written late is taken over after a restart', async () => {
    edit('after the crash');
    await vi.advanceTimersByTimeAsync(DRAFT_MS);
    // the program ends before the autosave: a new saver on the same storage takes the draft over
    saver = make();
    await saver.open('a');
    expect(shown.at(-1)?.body).toBe(LONG + 'after the crash');
    await vi.advanceTimersByTimeAsync(DRAFT_RESUME_MS);
    expect(backend.sent).toEqual([`a@1:${LONG}after the crash`]);
  });
});
