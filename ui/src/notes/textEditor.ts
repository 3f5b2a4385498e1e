// What the Markdown toolbar and the note editor need of the body's editor, so that neither
// depends on how the editor is built (and page units can hand in a fake).
import type { Edit } from './markdownEdits';

export interface TextEditor {
  /** The selection as offsets into the body. */
  selection(): { start: number; end: number };
  /** Puts the edit's text and selection in place as one undoable step. */
  apply(edit: Edit): void;
  focus(): void;
  /**
   * The handler sees every keydown before the editor's own keys; a key it calls
   * preventDefault on goes no further. Answers the removal.
   */
  onKey(handler: (event: KeyboardEvent) => void): () => void;
}

export interface BodyEditorHandle extends TextEditor {
  /** Focuses the editor with the caret at the end of the body, scrolled into view. */
  focusAtEnd(): void;
  /** Focuses the editor with the caret at the start of the body, scrolled into view. */
  focusAtStart(): void;
}

/**
 * The one replacement that turns `from` into `to`, keeping their common start and end, so an
 * edit that answers the whole text changes only the lines it touched (and undo restores just those).
 */
export function changedRange(from: string, to: string): { from: number; to: number; insert: string } {
  const max = Math.min(from.length, to.length);
  let start = 0;
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  // never split a surrogate pair at either edge
  if (start > 0 && isHigh(from.charCodeAt(start - 1))) start--;
  if (end > 0 && isLow(from.charCodeAt(from.length - end))) end--;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;
