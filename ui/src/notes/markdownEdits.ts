// The Markdown toolbar's text edits, as pure functions of the body and its
// selection: (text, selStart, selEnd) → { text, selStart, selEnd }. The
// toolbar and the key handler apply the answer to the text area.

export interface Edit {
  text: string;
  selStart: number;
  selEnd: number;
}

export type ListKind = 'bullet' | 'number' | 'check';

const NUMBERED = /^\s*\d+\.\s/;
const CHECKED = /^\s*[-*+]\s+\[[ xX]\](?:\s|$)/;
const BULLETED = /^\s*[-*+]\s/;
/** Any list marker after the leading white space: a bullet with an optional box, or a number. */
const LIST_MARKER = /^(\s*)(?:[-*+]\s+(?:\[[ xX]\](?:\s+|$))?|\d+\.\s+)/;
/** A list item before the caret: indent, bullet or number, white space, optional box, item text. */
const LIST_ITEM = /^(\s*)(?:([-*+])|(\d+)\.)\s+(\[[ xX]\](?:\s+|$))?(.*)$/;

/** Replaces [start, end) by `insert`; the caret lands after the inserted text unless told otherwise. */
export function replaceRange(text: string, start: number, end: number, insert: string, select?: [number, number]): Edit {
  const [a, b] = select ?? [insert.length, insert.length];
  return { text: text.slice(0, start) + insert + text.slice(end), selStart: start + a, selEnd: start + b };
}

/** Wraps the selection (or `placeholder` when nothing is selected) in `marker`, keeping it selected. */
export function wrapSelection(text: string, selStart: number, selEnd: number, marker: string, placeholder: string): Edit {
  const inner = selStart === selEnd ? placeholder : text.slice(selStart, selEnd);
  return replaceRange(text, selStart, selEnd, marker + inner + marker, [marker.length, marker.length + inner.length]);
}

/** From the start of the line holding selStart to the end of the line holding selEnd. */
export function lineRange(text: string, selStart: number, selEnd: number): [number, number] {
  const start = text.lastIndexOf('\n', selStart - 1) + 1;
  const nl = text.indexOf('\n', selEnd);
  return [start, nl === -1 ? text.length : nl];
}

function mapLines(text: string, selStart: number, selEnd: number, map: (lines: string[]) => string[]): Edit {
  const [start, end] = lineRange(text, selStart, selEnd);
  const out = map(text.slice(start, end).split('\n')).join('\n');
  return replaceRange(text, start, end, out, [0, out.length]);
}

export function heading(text: string, selStart: number, selEnd: number, level: 1 | 2 | 3): Edit {
  const mark = '#'.repeat(level) + ' ';
  return mapLines(text, selStart, selEnd, (lines) => lines.map((l) => mark + l.replace(/^#{1,6}\s*/, '')));
}

export function quote(text: string, selStart: number, selEnd: number): Edit {
  return mapLines(text, selStart, selEnd, (lines) => {
    const filled = lines.filter((l) => l !== '');
    if (filled.length > 0 && filled.every((l) => /^\s*>/.test(l))) return lines.map((l) => l.replace(/^(\s*)> ?/, '$1'));
    return lines.map((l) => (l === '' ? '>' : `> ${l}`));
  });
}

function isMarked(line: string, kind: ListKind): boolean {
  if (kind === 'number') return NUMBERED.test(line);
  if (kind === 'check') return CHECKED.test(line);
  return BULLETED.test(line) && !CHECKED.test(line);
}

/** Bulleted, numbered or checklist lines; applied to lines that already are of that kind it removes the markers. */
export function toggleList(text: string, selStart: number, selEnd: number, kind: ListKind): Edit {
  return mapLines(text, selStart, selEnd, (lines) => {
    const blank = (l: string) => l.trim() === '';
    const filled = lines.filter((l) => !blank(l));
    if (filled.length > 0 && filled.every((l) => isMarked(l, kind))) {
      return lines.map((l) => (blank(l) ? l : l.replace(LIST_MARKER, '$1')));
    }
    // A range of blank lines only: each line becomes an empty item.
    const targets = filled.length > 0 ? (l: string) => !blank(l) : () => true;
    let n = 0;
    return lines.map((l) => {
      if (!targets(l)) return l;
      n++;
      const marker = kind === 'bullet' ? '- ' : kind === 'check' ? '- [ ] ' : `${n}. `;
      const m = LIST_MARKER.exec(l);
      const indent = m ? m[1] : (/^\s*/.exec(l)?.[0] ?? '');
      const rest = m ? l.slice(m[0].length) : l.slice(indent.length);
      return indent + marker + rest;
    });
  });
}

/**
 * Changes the lead of each line of the line range: `cut` characters removed from its start, then
 * `add` put in front. A selected range comes back selected whole; a caret stays where it was in
 * its text, moved by what its line gained or lost, so the next key lands where the user looked.
 */
function shiftLines(text: string, selStart: number, selEnd: number, lead: (line: string) => { cut: number; add: string }): Edit {
  const [start, end] = lineRange(text, selStart, selEnd);
  const lines = text.slice(start, end).split('\n');
  const out = lines.map((l) => {
    const { cut, add } = lead(l);
    return add + l.slice(cut);
  });
  const joined = out.join('\n');
  if (selStart !== selEnd) return replaceRange(text, start, end, joined, [0, joined.length]);
  // the caret is on the range's one line
  const { cut, add } = lead(lines[0]);
  const column = Math.max(0, selStart - start - cut) + add.length;
  return replaceRange(text, start, end, joined, [column, column]);
}

export function indent(text: string, selStart: number, selEnd: number): Edit {
  return shiftLines(text, selStart, selEnd, () => ({ cut: 0, add: '  ' }));
}

export function outdent(text: string, selStart: number, selEnd: number): Edit {
  return shiftLines(text, selStart, selEnd, (l) => ({ cut: /^(?:\t| {1,2})/.exec(l)?.[0].length ?? 0, add: '' }));
}

/**
 * Puts `block` in place of the selection, on lines of its own: a blank line before it unless it
 * starts the body or a line, and after it unless it ends the body or a line. `select` is a range
 * inside `block`; the caret goes after the block by default.
 */
export function insertBlock(text: string, selStart: number, selEnd: number, block: string, select?: [number, number]): Edit {
  const before = selStart > 0 && text[selStart - 1] !== '\n' ? '\n\n' : '';
  const after = selEnd < text.length && text[selEnd] !== '\n' ? '\n\n' : '';
  const [a, b] = select ?? [block.length, block.length];
  return replaceRange(text, selStart, selEnd, before + block + after, [before.length + a, before.length + b]);
}

export function codeBlock(text: string, selStart: number, selEnd: number, placeholder: string): Edit {
  const inner = selStart === selEnd ? placeholder : text.slice(selStart, selEnd);
  const open = '```text\n';
  return insertBlock(text, selStart, selEnd, `${open}${inner}\n\`\`\``, [open.length, open.length + inner.length]);
}

export function tableBlock(column: string, cell: string): string {
  const row = (cells: string[]) => `| ${cells.join(' | ')} |`;
  return [row([1, 2, 3].map((n) => `${column} ${n}`)), '| --- | --- | --- |', row([cell, cell, cell])].join('\n');
}

/** Escapes the text of a link or an image so that it stays inside its square brackets. */
export function escapeLinkText(text: string): string {
  return text.replace(/[\\[\]]/g, (c) => `\\${c}`);
}

/**
 * A link destination that nothing in the URL can end early: white space, parentheses, angle
 * brackets and backslashes are percent-encoded.
 */
export function linkDestination(url: string): string {
  return url.replace(/[\s()<>\\]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
}

export type LinkKind = 'link' | 'url' | 'image';

/** The Markdown of a link dialog's answer. */
export function linkMarkdown(kind: LinkKind, text: string, url: string): string {
  if (kind === 'url') return `<${linkDestination(url)}>`;
  const body = `[${escapeLinkText(text)}](${linkDestination(url)})`;
  return kind === 'image' ? `!${body}` : body;
}

/** The alternative text of a picked image: its file name without the last extension. */
export function imageAltFromPath(path: string, fallback: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem === '' ? fallback : stem;
}

/**
 * Enter with an empty selection after a list item: continues the list on a new line, or ends it
 * when the item holds no text. Null when the line before the caret is no list item.
 */
export function continueList(text: string, caret: number): Edit | null {
  const lineStart = text.lastIndexOf('\n', caret - 1) + 1;
  const m = LIST_ITEM.exec(text.slice(lineStart, caret));
  if (!m) return null;
  const [, lead, bullet, number, box, rest] = m;
  if (rest.trim() === '') return replaceRange(text, lineStart, caret, '');
  const marker = bullet ?? `${Number(number) + 1}.`;
  return replaceRange(text, caret, caret, `\n${lead}${marker} ${box ? '[ ] ' : ''}`);
}

export type KeyAction =
  | 'bold' | 'italic' | 'strike' | 'link' | 'number' | 'bullet' | 'check'
  | 'heading1' | 'heading2' | 'heading3' | 'indent' | 'outdent' | 'enter';

/**
 * The toolbar action of a key in the body's text area, or null. Digits are compared by their
 * physical key, so Ctrl+Shift+7/8/9 and Ctrl+Alt+1/2/3 work on every keyboard layout.
 */
export function keyAction(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'isComposing'>): KeyAction | null {
  if (e.isComposing) return null; // an input method is composing: its keys are its own
  const mod = e.ctrlKey || e.metaKey;
  if (!mod) {
    if (e.altKey) return null;
    // WebKitGTK reports Shift+Tab with the key "Unidentified" (ISO_Left_Tab): go by the physical key
    if (e.key === 'Tab' || e.code === 'Tab') return e.shiftKey ? 'outdent' : 'indent';
    if (e.key === 'Enter' && !e.shiftKey) return 'enter';
    return null;
  }
  if (e.altKey) {
    if (e.shiftKey) return null;
    const level = { Digit1: 'heading1', Digit2: 'heading2', Digit3: 'heading3' } as const;
    return level[e.code as keyof typeof level] ?? null;
  }
  if (e.shiftKey) {
    const lists = { Digit7: 'number', Digit8: 'bullet', Digit9: 'check' } as const;
    if (e.code in lists) return lists[e.code as keyof typeof lists];
    return e.key.toLowerCase() === 'x' ? 'strike' : null;
  }
  const plain = { b: 'bold', i: 'italic', k: 'link' } as const;
  return plain[e.key.toLowerCase() as keyof typeof plain] ?? null;
}
