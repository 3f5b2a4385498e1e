// The note editor over a fake back end: leaving a field without a change, or putting back what
// it held, saves nothing, for a note whose day is stored at noon, at another hour of its day or
// not at all; a change of the field is saved.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { EditorView } from '@codemirror/view';
import type { Note, NoteInput } from '../lib/types';

const db = vi.hoisted(() => ({ note: null as Note | null, updates: [] as NoteInput[] }));

vi.mock('../lib/commands', () => ({
  CommandApi: {
    noteGet: async () => ({ ...db.note! }),
    noteUpdate: async (_id: string, input: NoteInput) => {
      db.updates.push(input);
      const n = db.note!;
      db.note = {
        ...n,
        title: input.title ?? '',
        body: input.body ?? '',
        categoryId: input.categoryId ?? null,
        projectId: input.projectId ?? null,
        noteDate: input.noteDate ?? null,
        isPinned: input.isPinned ?? n.isPinned,
        rev: n.rev + 1,
      };
      return { ...db.note };
    },
    noteAttachmentsDir: async () => '',
    noteBacklinks: async () => [],
  },
}));

import NoteEditor from './NoteEditor.svelte';
import { noonOf } from '../shared/format';
import { i18n } from '../shared/i18n';
import { change } from '../shared/testControls';
import { q, show, unshow } from '../shared/testDom';

const NOON = new Date(2026, 4, 20, 12).getTime();

const title = () => q<HTMLInputElement>('.note-editor .title-input')!;
const selects = () => [...document.querySelectorAll<HTMLSelectElement>('.note-editor .controls select')];
const dateInput = () => q<HTMLInputElement>('.note-editor #note-date')!;
const saveState = () => q('.note-editor')!.dataset.saveState;

function leave(el: HTMLElement): void {
  el.focus();
  el.blur();
  flushSync();
}

function typeDate(text: string): void {
  dateInput().value = text;
  dateInput().dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

async function bodyView(): Promise<EditorView> {
  const area = await vi.waitFor(() => {
    const el = q('.note-editor .body-input');
    if (!el) throw new Error('the body editor is not drawn yet');
    return el;
  });
  return EditorView.findFromDOM(area)!;
}

/** Each way of leaving a field as it was. */
const LEAVES: [string, () => void | Promise<void>][] = [
  ['the title, left', () => leave(title())],
  [
    'the title, typed in and put back',
    () => {
      change(title(), 'Titlex', 'input');
      change(title(), 'Title', 'input');
      leave(title());
    },
  ],
  ['the category, chosen as it was', () => change(selects()[0], 'c1')],
  ['the project, chosen as it was', () => change(selects()[1], 'p1')],
  ['the day, left', () => leave(dateInput())],
  [
    'the day, typed as it reads',
    () => {
      const shown = dateInput().value;
      typeDate('');
      typeDate(shown);
      leave(dateInput());
    },
  ],
  [
    'the body, typed in and put back',
    async () => {
      const view = await bodyView();
      const end = view.state.doc.length;
      view.dispatch({ changes: { from: end, insert: 'x' } });
      view.dispatch({ changes: { from: end, to: end + 1 } });
      flushSync();
      view.contentDOM.blur();
    },
  ],
  [
    'Ctrl+S',
    () => {
      q('.note-editor')!.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
      flushSync();
    },
  ],
];

beforeEach(() => {
  localStorage.clear();
  i18n.locale = 'vi';
  db.updates = [];
});

afterEach(unshow);

async function open(noteDate: number | null): Promise<void> {
  db.note = {
    id: 'n1',
    categoryId: 'c1',
    projectId: 'p1',
    title: 'Title',
    body: 'body',
    isPinned: false,
    isJournal: false,
    noteDate,
    archivedAt: null,
    rev: 3,
    createdAt: 1,
    updatedAt: 1,
  };
  show(NoteEditor, {
    noteId: 'n1',
    categories: [{ id: 'c1', name: 'Cat', color: '#6c8cff', scope: 'note' }],
    projects: [{ id: 'p1', name: 'Proj' }],
    onchanged: () => {},
    ondeleted: () => {},
  });
  await vi.waitFor(() => expect(title().value).toBe('Title'));
  await bodyView();
}

describe('the editor saves only a change', () => {
  it.each([
    ['at noon', NOON],
    ['at 15:00 of its day', NOON + 3 * 3_600_000],
    ['none', null],
  ] as const)('a note whose day is stored %s: no way of leaving a field unchanged saves it', async (_, noteDate) => {
    await open(noteDate);
    for (const [what, run] of LEAVES) {
      await run();
      expect(saveState(), what).toBe('clean');
    }
    // the same editor does save a change, and only that one
    change(title(), 'Renamed', 'input');
    expect(saveState()).toBe('dirty');
    await vi.waitFor(() => expect(db.updates).toHaveLength(1));
    expect(db.updates[0].title).toBe('Renamed');
    // the same day (a day typed as it reads is that day's noon)
    const day = db.updates[0].noteDate ?? null;
    expect(day === null ? null : noonOf(day)).toBe(noteDate === null ? null : noonOf(noteDate));
  });

  it.each([
    ['the category', () => change(selects()[0], ''), { categoryId: null }],
    ['the project', () => change(selects()[1], ''), { projectId: null }],
    ['the day', () => (typeDate('21052026'), leave(dateInput())), { noteDate: NOON + 86_400_000 }],
    ['the pin', () => q<HTMLButtonElement>('.note-editor [data-action="pin"]')!.click(), { isPinned: true }],
  ] as const)('a change of %s is saved', async (_, run, saved) => {
    await open(NOON);
    run();
    flushSync();
    await vi.waitFor(() => expect(db.updates).toHaveLength(1));
    expect(db.updates[0]).toMatchObject(saved);
  });
});
