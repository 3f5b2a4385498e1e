// The half of the note renderer that needs no DOM: lexing, pairing task boxes with
// their lines and writing each top-level block's HTML. A worker runs it for long
// bodies (markdownWorker.ts) while the page goes on answering keys; the page
// sanitises what it writes (markdown.ts), since the sanitiser needs a DOM.
//
//   lexBody(body, nonce)      the body's tokens with their task boxes paired, or null
//   prepareBody(body, nonce)  the body as top-level blocks with their HTML, or null
//   blockHtml(tokens, nonce)  the HTML of these tokens
import { Marked, type Token, type Tokens, type TokensList } from 'marked';
import { anchoredTokenizer } from './anchoredRules';

/** The start of a task line up to the box: quote markers, a bullet or number, white space, "[". */
export const TASK_LINE = /^(\s*(?:>\s*)*(?:[-+*]|\d+[.)])\s+\[)([ xX])\]/;
/** Carries the renderer's own check boxes through the sanitiser; a body cannot guess its value. */
export const BOX_ATTR = 'data-orvane-box';

/**
 * A block longer than this is shown as the start of its plain text: a table of a
 * million columns (an import can bring one) would take minutes to lay out.
 */
export const BLOCK_MAX = 100_000;
/** A body longer than this is not lexed at all (an imported one of megabytes) but shown as one such block. */
export const LEX_MAX = 2_000_000;

/** A task check box of the renderer: its token, with the body line it was paired with. */
type TaskBox = Tokens.Checkbox & { line?: number };

/** A lexed body. */
interface Lexed {
  tokens: TokensList;
  /** Whether every task box could be paired with its line. */
  paired: boolean;
}

/** A body as its top-level blocks: plain data, so that it crosses from a worker unchanged. */
export interface Prepared {
  /** The nonce the task boxes' marks were written with. */
  nonce: string;
  paired: boolean;
  /** The reference links as JSON: a change of them renders every block again. */
  links: string;
  /** Each block's text, the body line (0-based) it starts on, and its HTML (null: shown as plain text). */
  blocks: { key: string; line: number; html: string | null }[];
}

let boxNonce = '';

const marked = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  renderer: {
    checkbox(token: TaskBox): string {
      const line = token.line === undefined ? '' : String(token.line);
      return `<input type="checkbox" disabled${token.checked ? ' checked' : ''} ${BOX_ATTR}="${boxNonce}:${line}"> `;
    },
  },
});
// The rules as marked writes them take time in the square of the note's length in WebKit.
marked.setOptions({ tokenizer: anchoredTokenizer() });

function lineCount(text: string): number {
  let n = 0;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

function firstCheckbox(item: Tokens.ListItem): TaskBox | null {
  const direct = item.tokens.find((t) => t.type === 'checkbox');
  if (direct) return direct as TaskBox;
  // A loose item holds its box inside its first paragraph.
  const first = item.tokens[0] as Tokens.Paragraph | undefined;
  if (first?.type === 'paragraph') return (first.tokens?.find((t) => t.type === 'checkbox') as TaskBox) ?? null;
  return null;
}

/**
 * Pairs each task box of the tokens with its body line: a token starts on the
 * line after every line feed of the tokens before it, and container contents
 * keep their lines (the renderer only strips indents and quote markers).
 * Answers false when some box cannot be placed on a task line with its state.
 */
function pairTaskBoxes(tokens: Token[], firstLine: number, lines: string[], seen: Set<number>): boolean {
  let line = firstLine;
  for (const token of tokens) {
    if (token.type === 'list') {
      let itemLine = line;
      for (const item of (token as Tokens.List).items) {
        if (item.task) {
          const box = firstCheckbox(item);
          const m = TASK_LINE.exec(lines[itemLine] ?? '');
          if (!box || !m || seen.has(itemLine) || (m[2] !== ' ') !== Boolean(box.checked)) return false;
          box.line = itemLine;
          seen.add(itemLine);
        }
        if (!pairTaskBoxes(item.tokens, itemLine, lines, seen)) return false;
        itemLine += lineCount(item.raw);
      }
    } else if (token.type === 'blockquote') {
      if (!pairTaskBoxes((token as Tokens.Blockquote).tokens, line, lines, seen)) return false;
    }
    line += lineCount(token.raw);
  }
  return true;
}

/** The body's tokens with their task boxes paired to its lines, or null when the renderer cannot take it. */
export function lexBody(body: string): Lexed | null {
  let tokens: TokensList;
  try {
    tokens = marked.lexer(body);
  } catch {
    return null; // nesting deeper than the renderer's stack
  }
  const paired = pairTaskBoxes(tokens, 0, body.split('\n'), new Set());
  if (!paired) {
    marked.walkTokens(tokens, (t) => {
      if (t.type === 'checkbox') delete (t as TaskBox).line;
    });
  }
  return { tokens, paired };
}

/** The HTML of the tokens, its task boxes marked with the nonce; null when the renderer cannot take them. */
export function blockHtml(tokens: Token[], nonce: string): string | null {
  boxNonce = nonce;
  try {
    return marked.parser(tokens);
  } catch {
    return null;
  } finally {
    boxNonce = '';
  }
}

export function prepareBody(body: string, nonce: string): Prepared | null {
  if (body.length > LEX_MAX) return { nonce, paired: false, links: '{}', blocks: [{ key: body, line: 0, html: null }] };
  const lexed = lexBody(body);
  if (!lexed) return null;
  const blocks: Prepared['blocks'] = [];
  let line = 0;
  for (const token of lexed.tokens) {
    const html = token.raw.length > BLOCK_MAX ? null : blockHtml([token], nonce);
    blocks.push({ key: token.raw, line, html });
    line += lineCount(token.raw);
  }
  return { nonce, paired: lexed.paired, links: JSON.stringify(lexed.tokens.links ?? {}), blocks };
}

/** What an edit keeps of the body prepared before it: that body, and where each block starts. */
interface Kept {
  body: string;
  prepared: Prepared;
  starts: number[];
}

/**
 * The body prepared as `prepareBody` would, lexing again only the blocks an edit of `before`
 * touched (and one on each side), while that stretch ends on a block of `before` unchanged; the
 * blocks outside keep their HTML, their lines and boxes moved by the lines the edit added. Lexing
 * 200 KB takes about a second in the window, a key in it a few blocks. Null where the edit cannot
 * be taken so (no earlier body, reference links, boxes not paired): the caller lexes it all.
 */
function prepareEdit(before: Kept, body: string, nonce: string): Prepared | null {
  const { prepared: old, starts } = before;
  if (!old.paired || old.links !== '{}' || body.length > LEX_MAX || old.blocks.length < 3) return null;
  const prev = before.body;
  const max = Math.min(prev.length, body.length);
  let head = 0;
  while (head < max && prev.charCodeAt(head) === body.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < max - head && prev.charCodeAt(prev.length - 1 - tail) === body.charCodeAt(body.length - 1 - tail)) tail++;
  const blockAt = (at: number) => {
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= at) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const first = Math.max(0, blockAt(head) - 1);
  const from = starts[first];
  const shift = body.length - prev.length;
  // the stretch must end on an old block that lexes the same again: wider until it does
  for (let last = Math.min(old.blocks.length - 1, blockAt(Math.max(head, prev.length - tail)) + 1); ; last = Math.min(old.blocks.length - 1, last * 2 - first + 1)) {
    const atEnd = last === old.blocks.length - 1;
    const to = (atEnd ? prev.length : starts[last + 1]) + shift;
    if (to - from > body.length / 2) return null;
    const text = body.slice(from, to);
    lexStats.chars += text.length;
    let tokens: TokensList;
    try {
      tokens = marked.lexer(text);
    } catch {
      return null;
    }
    if (Object.keys(tokens.links ?? {}).length > 0 || tokens.some((t) => t.type === 'def')) return null;
    const closes = atEnd || (tokens.length > 0 && tokens[tokens.length - 1].raw === old.blocks[last].key);
    if (!closes) {
      if (atEnd) return null;
      continue;
    }
    if (tokens.map((t) => t.raw).join('') !== text) return null;
    const line = old.blocks[first].line;
    if (!pairTaskBoxes(tokens, 0, text.split('\n'), new Set())) return null;
    marked.walkTokens(tokens, (t) => {
      if (t.type === 'checkbox' && (t as TaskBox).line !== undefined) (t as TaskBox).line! += line;
    });
    const lines = lineCount(body) - lineCount(prev);
    // the boxes' marks: the new nonce, and their lines moved by the edit's
    const mark = new RegExp(`${BOX_ATTR}="${old.nonce.replace(/[^\w-]/g, '\\$&')}:(\\d*)"`, 'g');
    const renumber = (html: string | null, by: number) =>
      html === null || !html.includes(BOX_ATTR)
        ? html
        : html.replace(mark, (_m, n: string) => `${BOX_ATTR}="${nonce}:${n === '' ? '' : Number(n) + by}"`);
    const blocks: Prepared['blocks'] = old.blocks.slice(0, first).map((b) => ({ ...b, html: renumber(b.html, 0) }));
    let at = line;
    for (const token of tokens) {
      blocks.push({ key: token.raw, line: at, html: token.raw.length > BLOCK_MAX ? null : blockHtml([token], nonce) });
      at += lineCount(token.raw);
    }
    for (const b of old.blocks.slice(last + 1)) blocks.push({ key: b.key, line: b.line + lines, html: renumber(b.html, lines) });
    return { nonce, paired: true, links: '{}', blocks };
  }
}

let kept: Kept | null = null;

/** How many characters the last `prepareNext` lexed: page units see an edit lex its blocks alone. */
export const lexStats = { chars: 0 };

/** The worker's side: each body prepared from the one before it where an edit allows, else whole. */
export function prepareNext(body: string, nonce: string): Prepared | null {
  lexStats.chars = 0;
  let prepared = kept && prepareEdit(kept, body, nonce);
  if (!prepared) {
    lexStats.chars += body.length;
    prepared = prepareBody(body, nonce);
  }
  if (!prepared) {
    kept = null;
    return null;
  }
  const starts: number[] = [];
  let at = 0;
  for (const b of prepared.blocks) {
    starts.push(at);
    at += b.key.length;
  }
  // blocks that do not add up to the body (a body lexed as one plain block) keep nothing
  kept = at === body.length ? { body, prepared, starts } : null;
  return prepared;
}
