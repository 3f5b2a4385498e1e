// Loading of the print view: every note that is neither archived nor in the
// trash, read whole and rendered, and the wait until its pictures are in.
import { displayTitle } from '../shared/format';
import type { EpochMs, Note, NoteFilter, NoteListItem, Page } from '../lib/types';
import { renderMarkdown } from './markdown';

export const PRINT_PAGE_SIZE = 200;
export const IMAGE_WAIT_MS = 8000;

export interface PrintEntry {
  id: string;
  title: string;
  date: EpochMs | null;
  html: string;
}

export interface PrintApi {
  loadLanguage(): Promise<void>;
  noteAttachmentsDir(): Promise<string>;
  notesPage(filter: NoteFilter, offset: number, limit: number): Promise<Page<NoteListItem>>;
  noteGet(id: string): Promise<Note>;
}

/** All printable notes in list order; any refusal rejects the whole load. */
export async function loadPrintEntries(api: PrintApi): Promise<PrintEntry[]> {
  await api.loadLanguage();
  const folder = await api.noteAttachmentsDir();
  const listed: NoteListItem[] = [];
  let offset = 0;
  for (;;) {
    const page = await api.notesPage({ includeArchived: false }, offset, PRINT_PAGE_SIZE);
    listed.push(...page.items);
    offset += page.items.length;
    if (page.items.length === 0 || offset >= page.total) break;
  }
  const notes = await Promise.all(listed.map((item) => api.noteGet(item.id)));
  return notes.map((note) => ({
    id: note.id,
    title: displayTitle(note.title, note.body),
    date: note.noteDate,
    html: renderMarkdown(note.body, folder),
  }));
}

/** Resolves once the picture has loaded or failed, or after `capMs` at the latest. */
export function imageSettled(img: HTMLImageElement, capMs = IMAGE_WAIT_MS): Promise<void> {
  // the rendered body asks for lazy loading, which never starts off screen
  img.loading = 'eager';
  if (img.complete) return Promise.resolve();
  return new Promise((done) => {
    const finish = () => {
      clearTimeout(timer);
      img.removeEventListener('load', finish);
      img.removeEventListener('error', finish);
      done();
    };
    const timer = setTimeout(finish, capMs);
    img.addEventListener('load', finish);
    img.addEventListener('error', finish);
  });
}

/** Waits for the document's fonts, then for every picture inside `root`. */
export async function printable(root: ParentNode, capMs = IMAGE_WAIT_MS): Promise<void> {
  await document.fonts?.ready;
  await Promise.all(Array.from(root.querySelectorAll('img'), (img) => imageSettled(img, capMs)));
}
