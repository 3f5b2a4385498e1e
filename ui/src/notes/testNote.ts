// For page units: a note with every field filled as a fresh one has it, and its list entry.
import type { Note, NoteListItem } from '../lib/types';

export function note(id: string, over: Partial<Note> = {}): Note {
  return {
    id,
    categoryId: null,
    projectId: null,
    title: `Note ${id}`,
    body: `Body of ${id}`,
    isPinned: false,
    isJournal: false,
    noteDate: null,
    archivedAt: null,
    rev: 1,
    createdAt: 1,
    updatedAt: 1,
    ...over,
  };
}

export function listItem(n: Note): NoteListItem {
  const { id, categoryId, projectId, title, isPinned, noteDate, archivedAt, updatedAt } = n;
  return { id, categoryId, projectId, title, snippet: '', isPinned, noteDate, archivedAt, updatedAt };
}
