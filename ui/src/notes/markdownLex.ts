// The half of the note renderer that needs no DOM: lexing, pairing task boxes with
// their lines and writing each top-level block's HTML. A worker runs it for long
// bodies (markdownWorker.ts) while the page goes on answering keys; the page
// sanitises what it writes (markdown.ts), since the sanitiser needs a DOM.
//
//   lexBody(body, nonce)      the body's tokens with their task boxes paired, or null
//   prepareBody(body, nonce)  the body as top-level blocks with their HTML, or null
//   prepareEdit(memo, body, nonce)  the same, lexing only what changed since the memo's body
//   prepareLexed(lexed, nonce)  prepareBody of a body lexBody lexed already
//   blockHtml(tokens, nonce)  the HTML of these tokens
import { Marked, type Token, type Tokens, type TokensList } from 'marked';
import { anchoredTokenizer } from './anchoredRules';
import { changedRange } from './textEditor';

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
    // walkTokens hands back what the callbacks return: these change tokens in place and return nothing
    void marked.walkTokens(tokens, (t) => {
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
  return prepareEdit(null, body, nonce).prepared;
}

/**
 * What a worker keeps of the body it prepared last, so that the next edit lexes only the
 * blocks around the change: the body, the nonce its HTML was written with, its top-level
 * tokens and, for each of its blocks, whether the block's task boxes were paired.
 */
export interface LexMemo {
  body: string;
  nonce: string;
  tokens: Token[];
  paired: boolean[];
  prepared: Prepared;
}

/** A line that a block before a blank line may take in: indented, or a list item or quote. */
const JOINS_ABOVE = /^(?:[ \t]|[-+*>](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$))/;
/** Attempts at finding the end of a changed region, each twice as far, before the whole body is lexed. */
const WIDENINGS = 4;

/** The tokens as blocks, their boxes paired with the lines, counted from `firstLine`; lines[0] is that line. */
function blocksOf(tokens: Token[], lines: string[], firstLine: number, nonce: string): { blocks: Prepared['blocks']; paired: boolean[] } {
  const blocks: Prepared['blocks'] = [];
  const paired: boolean[] = [];
  const seen = new Set<number>();
  let line = 0;
  for (const token of tokens) {
    const ok = pairTaskBoxes([token], line, lines, seen);
    void marked.walkTokens([token], (t) => {
      if (t.type !== 'checkbox') return;
      const box = t as TaskBox;
      if (!ok) delete box.line;
      else if (box.line !== undefined) box.line += firstLine;
    });
    const html = token.raw.length > BLOCK_MAX ? null : blockHtml([token], nonce);
    blocks.push({ key: token.raw, line: firstLine + line, html });
    paired.push(ok);
    line += lineCount(token.raw);
  }
  return { blocks, paired };
}

function whole(body: string, nonce: string): { prepared: Prepared | null; memo: LexMemo | null } {
  if (body.length > LEX_MAX) return { prepared: { nonce, paired: false, links: '{}', blocks: [{ key: body, line: 0, html: null }] }, memo: null };
  let tokens: TokensList;
  try {
    tokens = marked.lexer(body);
  } catch {
    return { prepared: null, memo: null }; // nesting deeper than the renderer's stack
  }
  const { blocks, paired } = blocksOf(tokens, body.split('\n'), 0, nonce);
  const prepared = { nonce, paired: paired.every(Boolean), links: JSON.stringify(tokens.links ?? {}), blocks };
  // Offsets into the body hold only while the tokens spell it exactly (the lexer turns \r into \n).
  const exact = !body.includes('\r') && prepared.links === '{}';
  return { prepared, memo: exact ? { body, nonce, tokens: [...tokens], paired, prepared } : null };
}

/** prepareBody of a body lexed already (its boxes paired by lexBody). */
export function prepareLexed(lexed: Lexed, nonce: string): Prepared {
  const blocks: Prepared['blocks'] = [];
  let line = 0;
  for (const token of lexed.tokens) {
    const html = token.raw.length > BLOCK_MAX ? null : blockHtml([token], nonce);
    blocks.push({ key: token.raw, line, html });
    line += lineCount(token.raw);
  }
  return { nonce, paired: lexed.paired, links: JSON.stringify(lexed.tokens.links ?? {}), blocks };
}

/** The block's HTML written with `nonce` instead of `was`, its task lines moved by `by`. */
function rewritten(html: string | null, was: string, nonce: string, by: number): string | null {
  if (html === null || (was === nonce && by === 0) || !html.includes(was)) return html;
  return html.replaceAll(new RegExp(`="${was}:(\\d*)"`, 'g'), (_, line: string) => `="${nonce}:${line === '' ? '' : Number(line) + by}"`);
}

/**
 * The body prepared as prepareBody prepares it. When `memo` holds an earlier version of it,
 * only the blocks around the change are lexed again: from a block that follows a blank line
 * to a blank line after the change that the lexer also ends a block on; the blocks outside
 * keep their HTML. Reference links anywhere, or no such boundaries, lex the whole body.
 */
export function prepareEdit(memo: LexMemo | null, body: string, nonce: string): { prepared: Prepared | null; memo: LexMemo | null } {
  if (!memo || memo.tokens.length === 0 || body.length > LEX_MAX || body.includes('\r')) return whole(body, nonce);
  const old = memo.body;
  // the change: old[p, old.length - s) became body[p, body.length - s)
  const changed = changedRange(old, body);
  const p = changed.from;
  const s = old.length - changed.to;
  const diff = body.length - old.length;
  const { tokens } = memo;
  const n = tokens.length;
  const starts: number[] = new Array(n + 1);
  starts[0] = 0;
  for (let i = 0; i < n; i++) starts[i + 1] = starts[i] + tokens[i].raw.length;
  const at = (pos: number) => {
    let lo = 0;
    let hi = n - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= pos) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  // a clean start: the body's start, or a block after a blank line that nothing above takes in
  let a = Math.max(0, at(p) - 1);
  while (a > 0 && !(tokens[a - 1].type === 'space' && !JOINS_ABOVE.test(body.slice(starts[a], starts[a] + 12)))) a--;
  let j = at(Math.max(p, old.length - s - 1));
  for (let widen = 0, reach = 1; ; widen++, reach *= 2) {
    j = Math.min(n - 1, j + reach);
    // a clean end: a blank line whose next block nothing above takes in
    while (j < n - 1 && !(tokens[j].type === 'space' && !JOINS_ABOVE.test(old.slice(starts[j + 1], starts[j + 1] + 12)))) j++;
    const from = starts[a];
    const to = starts[j + 1] + diff;
    const text = body.slice(from, to);
    let fresh: TokensList;
    try {
      fresh = marked.lexer(text);
    } catch {
      return whole(body, nonce);
    }
    if (Object.keys(fresh.links ?? {}).length > 0) return whole(body, nonce);
    const atEnd = j === n - 1;
    const last = fresh[fresh.length - 1];
    // The changed blocks must end on that blank line, as lexing the whole body would end them.
    if (!atEnd && (last?.type !== 'space' || fresh.reduce((sum, t) => sum + t.raw.length, 0) !== text.length)) {
      if (widen < WIDENINGS) continue;
      return whole(body, nonce);
    }
    const before = memo.prepared.blocks;
    const firstLine = before[a].line;
    const made = blocksOf(fresh, text.split('\n'), firstLine, nonce);
    const by = lineCount(text) - lineCount(old.slice(from, starts[j + 1]));
    const keep = (b: Prepared['blocks'][number], move: number) => ({ key: b.key, line: b.line + move, html: rewritten(b.html, memo.nonce, nonce, move) });
    const blocks = [...before.slice(0, a).map((b) => keep(b, 0)), ...made.blocks, ...before.slice(j + 1).map((b) => keep(b, by))];
    const paired = [...memo.paired.slice(0, a), ...made.paired, ...memo.paired.slice(j + 1)];
    const prepared: Prepared = { nonce, paired: paired.every(Boolean), links: '{}', blocks };
    return { prepared, memo: { body, nonce, tokens: [...tokens.slice(0, a), ...fresh, ...tokens.slice(j + 1)], paired, prepared } };
  }
}
