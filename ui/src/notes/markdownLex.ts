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
  return lexed && prepareLexed(lexed, nonce);
}

/** prepareBody of a body lexed already. */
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
