// The Notes tab over an in-memory back end: a reload keeps the shown cards, the first note opens by itself,
// a note a search selects loads after its list and asks for its backlinks once shown (and none
// once the editor is gone),
// a pin of the open note goes through the editor's save, a new note is held
// open outside the filter, and the note being edited stays open when its own
// save takes it out of the list; a body of megabytes is shown read-only and
// saved whole.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { EditorView } from '@codemirror/view';
import type { Note, NoteFilter, NoteInput } from '../lib/types';

const db = vi.hoisted(() => ({
  notes: [] as Note[],
  calls: [] as string[],
  /** The reads of one note: note_get and note_backlinks. */
  reads: [] as string[],
  next: 1,
  // While set, a page of the list waits for it.
  gate: null as Promise<void> | null,
  // While set, note_get waits for it.
  getGate: null as Promise<void> | null,
}));

vi.mock('../lib/commands', () => {
  const find = (id: string) => {
    const n = db.notes.find((x) => x.id === id);
    if (!n) throw `Không tìm thấy dữ liệu (note ${id})`;
    return n;
  };
  const item = (n: Note) => ({
    id: n.id,
    categoryId: n.categoryId,
    projectId: n.projectId,
    title: n.title,
    snippet: n.body.slice(0, 200),
    isPinned: n.isPinned,
    noteDate: n.noteDate,
    archivedAt: n.archivedAt,
    updatedAt: n.updatedAt,
  });
  const matches = (n: Note, f: NoteFilter) =>
    (!f.query || `${n.title} ${n.body}`.toLowerCase().includes(f.query.toLowerCase())) &&
    (!f.pinnedOnly || n.isPinned) &&
    (!f.projectId || n.projectId === f.projectId);
  return {
    CommandApi: {
      notesPage: async (f: NoteFilter, offset: number, limit: number) => {
        if (db.gate) await db.gate;
        const all = db.notes.filter((n) => matches(n, f)).sort((a, b) => Number(b.isPinned) - Number(a.isPinned));
        return { items: all.slice(offset, offset + limit).map(item), total: all.length };
      },
      categoriesList: async () => [],
      projectsList: async () => [{ id: 'p1', name: 'Dự án một' }],
      noteAttachmentsDir: async () => '',
      noteBacklinks: async (id: string) => {
        db.reads.push(`backlinks ${id}`);
        const mentions = [`[[${find(id).title}]]`, `[[${id}]]`];
        return db.notes.filter((n) => n.id !== id && mentions.some((m) => n.body.includes(m))).map(item);
      },
      noteGet: async (id: string) => {
        db.reads.push(`get ${id}`);
        if (db.getGate) await db.getGate;
        return { ...find(id) };
      },
      noteCreate: async (input: NoteInput) => {
        db.calls.push(`create ${input.title} project=${input.projectId} noon=${new Date(input.noteDate!).getHours()}`);
        const n: Note = {
          id: `n${db.next++}`,
          categoryId: input.categoryId ?? null,
          projectId: input.projectId ?? null,
          title: input.title ?? '',
          body: input.body ?? '',
          isPinned: false,
          isJournal: false,
          noteDate: input.noteDate ?? null,
          archivedAt: null,
          rev: 1,
          createdAt: 1,
          updatedAt: 1,
        };
        db.notes.push(n);
        return { ...n };
      },
      noteUpdate: async (id: string, input: NoteInput) => {
        db.calls.push(`update ${id} rev=${input.expectedRev} pinned=${input.isPinned} title=${input.title}`);
        if (input.projectId) db.calls.push(`project ${input.projectId}`);
        const n = find(id);
        if (input.expectedRev != null && input.expectedRev !== n.rev)
          throw 'Dữ liệu không hợp lệ: Ghi chú đã thay đổi ở cửa sổ khác hoặc đã bị xóa; hãy tải lại trước khi lưu';
        Object.assign(n, { title: input.title ?? '', body: input.body ?? '', isPinned: input.isPinned ?? n.isPinned, rev: n.rev + 1 });
        return { ...n };
      },
      noteSetPinned: async (id: string, pinned: boolean) => {
        db.calls.push(`setPinned ${id} ${pinned}`);
        const n = find(id);
        Object.assign(n, { isPinned: pinned, rev: n.rev + 1 });
        return { ...n };
      },
    },
  };
});

import NotesView from './NotesView.svelte';
import { reactiveProps } from '../shared/testProps.svelte';
import { settle } from '../shared/testControls';
import { q } from '../shared/testDom';

function note(id: string, title: string, isPinned = false): Note {
  return { id, categoryId: null, projectId: null, title, body: '', isPinned, isJournal: false, noteDate: 1_700_000_000_000, archivedAt: null, rev: 3, createdAt: 1, updatedAt: 1 };
}

let view: ReturnType<typeof mount> | null = null;
let target: HTMLElement;
let props: { query: string; projectFilterId: string | null; newSignal: number };

const selected = () => q('.card.selected', target)?.dataset.noteId ?? null;
const title = () => target.querySelector<HTMLInputElement>('.note-editor .title-input');

function start(): void {
  target = document.createElement('div');
  document.body.append(target);
  props = reactiveProps({ query: '', projectFilterId: null as string | null, newSignal: 0 });
  view = mount(NotesView, {
    target,
    props: {
      get query() {
        return props.query;
      },
      get projectFilterId() {
        return props.projectFilterId;
      },
      get newSignal() {
        return props.newSignal;
      },
      onclearprojectfilter: () => {},
      onopentrash: () => {},
      onnewsignalhandled: () => (props.newSignal = 0),
    },
  });
}

beforeEach(() => {
  localStorage.clear();
  db.notes = [note('a', 'alpha'), note('b', 'beta')];
  db.calls = [];
  db.reads = [];
  db.next = 1;
  db.gate = null;
  db.getGate = null;
});

afterEach(async () => {
  if (view) await unmount(view);
  view = null;
  target?.remove();
});

describe('NotesView', () => {
  it('keeps the shown cards and their headings while a search is out and marks the list busy; the loading line shows only with nothing to show', async () => {
    let answer = () => {};
    const hold = () => {
      db.gate = new Promise<void>((r) => (answer = r));
    };
    const cards = () => [...target.querySelectorAll<HTMLElement>('.card[data-note-id]')].map((c) => c.dataset.noteId);
    const list = () => q('[data-notes-list]', target)!;
    hold();
    start();
    await settle();
    expect([list().getAttribute('aria-busy'), q('[data-notes-list] .loading', target) !== null, cards()]).toEqual(['true', true, []]);
    answer();
    await vi.waitFor(() => expect(cards()).toEqual(['a', 'b']));
    expect([list().getAttribute('aria-busy'), q('[data-notes-list] .loading', target)]).toEqual(['false', null]);

    const headings = () => target.querySelectorAll('[data-heading]').length;
    expect(headings()).toBe(1);

    // a search shows no headings, from its answer on; clearing it brings them back with its answer
    for (const [query, shown, after, headed] of [
      ['beta', ['a', 'b'], ['b'], 0],
      ['', ['b'], ['a', 'b'], 1],
    ] as const) {
      hold();
      props.query = query;
      await settle();
      expect([list().getAttribute('aria-busy'), q('[data-notes-list] .loading', target), cards(), headings()]).toEqual([
        'true',
        null,
        shown,
        1 - headed,
      ]);
      answer();
      await vi.waitFor(() => expect(cards()).toEqual(after));
      expect([list().getAttribute('aria-busy'), headings()]).toEqual(['false', headed]);
    }
  });

  it('opens the first note by itself', async () => {
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    expect(selected()).toBe('a');
  });

  it('loads the note a search selects after its list, never while a newer search is out, and its backlinks once it shows', async () => {
    db.notes[0].body = 'see [[b]]';
    let answer = () => {};
    const hold = () => {
      db.gate = new Promise<void>((r) => (answer = r));
    };
    const cards = () => [...target.querySelectorAll<HTMLElement>('.card[data-note-id]')].map((c) => c.dataset.noteId);
    const backlinks = () => [...target.querySelectorAll('.backlinks .backlink')].map((b) => b.textContent?.trim());
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    await vi.waitFor(() => expect(db.reads).toContain('backlinks a'));
    expect(db.reads.indexOf('get a')).toBeLessThan(db.reads.indexOf('backlinks a'));
    expect(backlinks()).toEqual([]);

    db.reads = [];
    // Frames pass only when the test says, so a slow poll cannot let the list's frames by.
    const frames: FrameRequestCallback[] = [];
    const raf = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const nextFrame = async () => {
      for (const cb of frames.splice(0)) cb(performance.now());
      await settle();
    };
    hold();
    props.query = 'beta';
    await settle();
    answer();
    await vi.waitFor(() => expect(cards()).toEqual(['b']));
    // a newer letter goes out before the frames after the list have passed
    hold();
    props.query = 'bet';
    for (let i = 0; i < 3; i++) await nextFrame();
    expect(db.reads).toEqual([]);
    expect(title()?.value).toBe('alpha');
    raf.mockRestore();
    for (let i = 0; i < 3; i++) await nextFrame();
    answer();
    await vi.waitFor(() => expect(title()?.value).toBe('beta'));
    await vi.waitFor(() => expect(backlinks()).toEqual(['alpha']));
    expect(db.reads).toEqual(['get b', 'backlinks b']);
  });

  it('asks no backlinks of the note still shown while the next one loads', async () => {
    start();
    await vi.waitFor(() => expect(db.reads).toEqual(['get a', 'backlinks a']));
    let loaded = () => {};
    db.getGate = new Promise<void>((r) => (loaded = r));
    db.reads = [];
    q('.card[data-note-id="b"]', target)!.click();
    await vi.waitFor(() => expect(db.reads).toEqual(['get b']));
    // a list load comes and goes meanwhile, then the frames and tasks after which a shown note's backlinks go out
    props.query = 'beta';
    await vi.waitFor(() => expect(q('[data-notes-list]', target)!.getAttribute('aria-busy')).toBe('false'));
    for (let i = 0; i < 4; i++) await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    expect(db.reads).toEqual(['get b']);
    loaded();
    await vi.waitFor(() => expect(db.reads).toEqual(['get b', 'backlinks b']));
  });

  it('asks no backlinks once the editor is gone, even when its frame has passed', async () => {
    // Frames pass only when the test says; a cancelled one does not pass.
    const frames = new Map<number, FrameRequestCallback>();
    let last = 0;
    const raf = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (frames.set(++last, cb), last));
    const caf = vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => void frames.delete(id));
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    await settle();
    // the frame after the note painted passes; the read would go out in the task after it
    for (const [id, cb] of [...frames]) {
      frames.delete(id);
      cb(performance.now());
    }
    const gone = unmount(view!);
    view = null;
    await gone;
    raf.mockRestore();
    caf.mockRestore();
    await settle();
    expect(db.reads).toEqual(['get a']);
  });

  it('pins the open note through the editor, other notes through the pin command', async () => {
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    q('[data-note-id=a]', target)!.closest('.card-wrap')!.querySelector<HTMLButtonElement>('[data-action=card-pin]')!.click();
    await vi.waitFor(() => expect(db.calls).toContain('update a rev=3 pinned=true title=alpha'));
    expect(db.calls.some((c) => c.startsWith('setPinned a'))).toBe(false);
    q('[data-note-id=b]', target)!.closest('.card-wrap')!.querySelector<HTMLButtonElement>('[data-action=card-pin]')!.click();
    await vi.waitFor(() => expect(db.calls).toContain('setPinned b true'));
    // the open note's next save carries the revision of its pin
    title()!.value = 'alpha 2';
    title()!.dispatchEvent(new Event('input', { bubbles: true }));
    await vi.waitFor(() => expect(db.calls).toContain('update a rev=4 pinned=true title=alpha 2'), { timeout: 3000 });
  });

  it('names each pin button after its note', async () => {
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    const names = [...document.querySelectorAll('[data-action=card-pin]')].map((b) => b.getAttribute('aria-label'));
    expect(names.length).toBeGreaterThan(1);
    expect(new Set(names).size).toBe(names.length);
    const pinOf = (id: string) => q('[data-note-id=' + id + ']')!.closest('.card-wrap')!.querySelector('[data-action=card-pin]')!;
    expect(pinOf('a').getAttribute('aria-label')).toMatch(/^(Ghim|Bỏ ghim) “alpha”$/);
  });

  it('holds a new note open outside the search, until a card is clicked', async () => {
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    props.query = 'beta';
    await vi.waitFor(() => expect(selected()).toBe('b'));
    q('[data-action=new-note]', target)!.click();
    await vi.waitFor(() => expect(title()?.value).toBe('Ghi chú mới'));
    await settle();
    expect(db.calls[0]).toBe('create Ghi chú mới project=null noon=12');
    expect(q('.card.selected', target)).toBeNull(); // not in the search, still open
    q('[data-note-id=b]', target)!.click();
    await vi.waitFor(() => expect(title()?.value).toBe('beta'));
  });

  it('keeps the note being edited open when its save takes it out of the search', async () => {
    start();
    props.query = 'alp';
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    await vi.waitFor(() => expect(target.querySelectorAll('.card')).toHaveLength(1));
    title()!.value = 'renamed';
    title()!.dispatchEvent(new Event('input', { bubbles: true }));
    await vi.waitFor(() => expect(db.calls).toContain('update a rev=3 pinned=false title=renamed'), { timeout: 3000 });
    await vi.waitFor(() => expect(q('[data-empty]', target)).not.toBeNull());
    await settle();
    expect(title()?.value).toBe('renamed');
  });

  it('saves the project chosen in the editor', async () => {
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    const choice = target.querySelectorAll<HTMLSelectElement>('.note-editor .controls select')[1];
    await vi.waitFor(() => expect(choice.options).toHaveLength(2));
    choice.value = 'p1';
    choice.dispatchEvent(new Event('change', { bubbles: true }));
    await vi.waitFor(() => expect(db.calls).toContain('project p1'), { timeout: 3000 });
  });

  it('creates a note in the filtered project when the frame raises the new-note signal', async () => {
    start();
    props.projectFilterId = 'p1';
    props.newSignal = 1;
    await vi.waitFor(() => expect(db.calls).toContain('create Ghi chú mới project=p1 noon=12'));
    expect(props.newSignal).toBe(0);
  });

  it('shows a body of megabytes read-only by its start, and a title change saves it whole', async () => {
    const huge = `start ${'x'.repeat(1_000_000)}`;
    db.notes[0].body = huge;
    start();
    await vi.waitFor(() => expect(title()?.value).toBe('alpha'));
    const area = await vi.waitFor(() => target.querySelector<HTMLElement>('.note-editor .body-input')!);
    expect(area.querySelector('.cm-content')?.getAttribute('aria-readonly')).toBe('true');
    const shown = EditorView.findFromDOM(area)!.state.doc.toString();
    expect(shown).toBe(huge.slice(0, shown.length));
    expect(shown.length).toBeLessThan(huge.length);
    expect(q('[data-too-large]', target)).not.toBeNull();
    expect(q('[role=toolbar]', target)).toBeNull();
    title()!.value = 'alpha 2';
    title()!.dispatchEvent(new Event('input', { bubbles: true }));
    await vi.waitFor(() => expect(db.calls).toContain('update a rev=3 pinned=false title=alpha 2'), { timeout: 3000 });
    expect(db.notes[0].body).toBe(huge);
  });
});
