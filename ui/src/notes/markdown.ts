// Safe rendering of note bodies. Bodies are untrusted text (imports bring
// foreign notes), so the output keeps only what Markdown itself produces:
// nothing in a body may restyle or cover the page, load anything but an
// allowed image, submit a form, navigate the window or forge a task box.
//
//   renderMarkdown(body, folder)  the HTML to put into an element of class "markdown"
//   renderMarkdownFragment(...)   the same as nodes
//   markdownBlocks(body, folder)  the same by top-level blocks, each rendered when asked
//                                 (the lexing half, which needs no DOM, is markdownLex.ts)
//   toggleTaskLine(body, line)    the body with that line's task box flipped
//   normalizeLinkUrl(text)        absolute http(s)/mailto URL, or null
//   normalizeImageUrl(text)       absolute https URL, or null
import createDOMPurify from 'dompurify';
import { convertFileSrc } from '../lib/ipc';
import { translate } from '../shared/i18n';
import { BLOCK_MAX, BOX_ATTR, LEX_MAX, TASK_LINE, blockHtml, lexBody, prepareBody, prepareLexed, type Prepared } from './markdownLex';

const ATTACHMENT_SCHEME = 'orvane-attachment://';
/** A file of the attachments folder: a plain name, never a dot first, no separators. */
const ATTACHMENT_NAME = /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/;
const RASTER_DATA_URL = /^data:image\/(?:png|jpe?g|gif|webp|bmp|avif);base64,/i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const OPENABLE_LINK = /^(?:https?|mailto):/i;
/** The value after the nonce of a mark between the blocks of one sanitiser pass. */
const SPLIT = 'split';

const EMPTY_TEXT = 'Chưa có nội dung.';

// The tags and attributes that the renderer emits, and nothing else.
const ALLOWED_TAGS = [
  'p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'em', 'strong', 'del', 'code', 'pre',
  'blockquote', 'ul', 'ol', 'li', 'a', 'img', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'input',
];
const ALLOWED_ATTR = ['href', 'title', 'src', 'alt', 'align', 'start', 'type', 'checked', 'disabled'];

let boxNonce = '';

let purifier: ReturnType<typeof createDOMPurify> | null = null;

function sanitizer(): ReturnType<typeof createDOMPurify> {
  if (purifier) return purifier;
  purifier = createDOMPurify(window);
  purifier.addHook('uponSanitizeAttribute', (node, data) => {
    const tag = node.nodeName;
    // The attachment scheme is none of the sanitiser's; its image source is checked and set afterwards.
    if (tag === 'IMG' && data.attrName === 'src' && data.attrValue.startsWith(ATTACHMENT_SCHEME)) {
      data.forceKeepAttr = true;
    } else if (tag === 'INPUT' && data.attrName === BOX_ATTR && boxNonce !== '' &&
               data.attrValue.startsWith(`${boxNonce}:`)) {
      data.forceKeepAttr = true;
    } else if (tag === 'HR' && data.attrName === BOX_ATTR && boxNonce !== '' && data.attrValue === `${boxNonce}:${SPLIT}`) {
      data.forceKeepAttr = true;
    }
  });
  return purifier;
}

export function freshNonce(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Only a raster data URL or an https address; nothing relative and nothing of the page's own origin. */
function isAllowedImageSource(src: string): boolean {
  if (RASTER_DATA_URL.test(src)) return true;
  try {
    return new URL(src).protocol === 'https:';
  } catch {
    return false;
  }
}

/** The shell's address of an attachment link, or null for a link that names no plain file of the folder. */
function attachmentSource(link: string, folder: string): string | null {
  if (!link.startsWith(ATTACHMENT_SCHEME) || folder === '') return null;
  const name = link.slice(ATTACHMENT_SCHEME.length);
  if (!ATTACHMENT_NAME.test(name)) return null;
  const separator = folder.includes('\\') ? '\\' : '/';
  return convertFileSrc(folder + separator + name);
}

function rewriteAttachmentLinks(root: DocumentFragment, folder: string): void {
  for (const img of Array.from(root.querySelectorAll('img'))) {
    const src = img.getAttribute('src');
    if (src === null) continue;
    const local = src.startsWith(ATTACHMENT_SCHEME);
    if (!local && isAllowedImageSource(src)) continue;
    const resolved = local ? attachmentSource(src, folder) : null;
    if (resolved === null) img.remove();
    else img.setAttribute('src', resolved);
  }
}

function finishLinks(root: DocumentFragment): void {
  for (const a of Array.from(root.querySelectorAll('a[href]'))) {
    const href = (a.getAttribute('href') ?? '').trim();
    const url = OPENABLE_LINK.test(href) ? normalizeLinkUrl(href) : null;
    if (url === null) {
      a.removeAttribute('href');
      continue;
    }
    a.setAttribute('href', url);
    a.setAttribute('target', '_blank');
    a.setAttribute('rel', 'noopener noreferrer');
  }
}

function finishImages(root: DocumentFragment): void {
  for (const img of Array.from(root.querySelectorAll('img'))) {
    if (!img.hasAttribute('src')) {
      img.remove();
      continue;
    }
    img.setAttribute('loading', 'lazy');
    img.setAttribute('decoding', 'async');
    img.setAttribute('referrerpolicy', 'no-referrer');
  }
}

function wrapCodeBlocks(root: DocumentFragment): void {
  const label = translate('markdown.copy');
  for (const pre of Array.from(root.querySelectorAll('pre'))) {
    const doc = pre.ownerDocument;
    const wrapper = doc.createElement('div');
    wrapper.className = 'code-block';
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'code-copy';
    button.textContent = label;
    pre.replaceWith(wrapper);
    wrapper.append(button, pre);
  }
}

function finishTaskBoxes(root: DocumentFragment, nonce: string, paired: boolean): void {
  for (const box of Array.from(root.querySelectorAll('input'))) {
    const mark = box.getAttribute(BOX_ATTR) ?? '';
    box.removeAttribute(BOX_ATTR);
    if (box.getAttribute('type') !== 'checkbox' || !mark.startsWith(`${nonce}:`)) {
      box.remove(); // not one of the renderer's own
      continue;
    }
    const line = mark.slice(nonce.length + 1);
    if (!paired || !/^\d+$/.test(line)) {
      box.setAttribute('disabled', '');
      continue;
    }
    box.removeAttribute('disabled');
    box.setAttribute('data-task-line', line);
    box.setAttribute('data-checked', box.hasAttribute('checked') ? '1' : '0');
  }
}

/**
 * The body as safe HTML. `folder` is the attachments folder's path; when it is
 * empty, attachment images are left out.
 */
export function renderMarkdown(body: string, folder = ''): string {
  const holder = document.createElement('template');
  holder.content.append(renderMarkdownFragment(body, folder));
  return holder.innerHTML;
}

/**
 * The nodes of renderMarkdown, to place in an element of class "markdown":
 * for a long body this spares the page serialising the nodes and parsing them again.
 */
export function renderMarkdownFragment(body: string, folder = ''): DocumentFragment {
  if (body.trim() === '') return emptyFragment();
  if (body.length > LEX_MAX) return plainText(`${body.slice(0, BLOCK_MAX)}…`);
  const lexed = lexBody(body);
  if (!lexed) return plainText(body);
  const nonce = freshNonce();
  const html = lexed.tokens.some((t) => t.raw.length > BLOCK_MAX) ? null : blockHtml(lexed.tokens, nonce);
  if (html !== null) return safeNodes(html, nonce, lexed.paired, folder) ?? plainText(body);
  // A block too long to lay out, or one the renderer cannot take: block by block.
  const { render, blocks } = markdownBlocks(body, folder, prepareLexed(lexed, nonce));
  const root = document.createDocumentFragment();
  root.append(...render(blocks.map((_, i) => i)));
  return root;
}

/** The top-level blocks of a rendered body. */
export interface MarkdownBlocks {
  /** What every block's rendering depends on besides its own text; a view renders every block again when it changes. */
  context: string;
  /**
   * Each block's text (blocks of equal keys and equal contexts render alike, but for their task
   * lines) and the body line (0-based) it starts on; its task boxes count their lines from the body's start.
   */
  blocks: { key: string; line: number }[];
  /** The safe nodes of the blocks at these indexes, as renderMarkdownFragment renders them, in one pass. */
  render(indexes: number[]): DocumentFragment[];
}

/**
 * The body as its top-level blocks, rendered when asked, so that a view can
 * keep the nodes of the blocks an edit left alone. The context holds the
 * reference links, whether the task boxes could be paired, the folder and
 * the copy label. `prepared` is the body as a worker prepared it (null: the
 * renderer could not take it); without it the body is lexed here.
 */
export function markdownBlocks(body: string, folder = '', prepared?: Prepared | null): MarkdownBlocks {
  const whole = (key: string, render: () => DocumentFragment): MarkdownBlocks => ({
    context: key,
    blocks: [{ key, line: 0 }],
    render: (indexes) => indexes.map(render),
  });
  if (body.trim() === '') return whole('\u0001empty', emptyFragment);
  const ready = prepared === undefined ? prepareBody(body, freshNonce()) : prepared;
  if (!ready) return whole(`\u0001plain\u0000${body}`, () => plainText(body));
  const { nonce, paired, blocks } = ready;
  const context = JSON.stringify([paired, folder, translate('markdown.copy')]) + ready.links;
  const one = (i: number) => {
    const { key, html } = blocks[i];
    if (html === null) return plainText(key.length > BLOCK_MAX ? `${key.slice(0, BLOCK_MAX)}…` : key);
    return safeNodes(html, nonce, paired, folder) ?? plainText(key);
  };
  return {
    context,
    blocks: blocks.map(({ key, line }) => ({ key, line })),
    render(indexes) {
      const parsed = indexes.filter((i) => blocks[i].html !== null);
      // One sanitiser pass for all of them, split again at marks only this body's nonce can write.
      const root = parsed.length > 1 ? safeNodes(parsed.map((i) => blocks[i].html).join(`<hr ${BOX_ATTR}="${nonce}:${SPLIT}">`), nonce, paired, folder) : null;
      const parts = root ? splitAtMarks(root, nonce, parsed.length) : null;
      let k = 0;
      return indexes.map((i) => (parts && blocks[i].html !== null ? parts[k++] : one(i)));
    },
  };
}

/** The parts of the root between the split marks at its top level, or null when raw HTML swallowed some mark. */
function splitAtMarks(root: DocumentFragment, nonce: string, count: number): DocumentFragment[] | null {
  const mark = `${nonce}:${SPLIT}`;
  const parts: DocumentFragment[] = [root.ownerDocument.createDocumentFragment()];
  for (const node of Array.from(root.childNodes)) {
    if (node instanceof Element && node.tagName === 'HR' && node.getAttribute(BOX_ATTR) === mark) {
      parts.push(root.ownerDocument.createDocumentFragment());
      continue;
    }
    parts[parts.length - 1].append(node);
  }
  return parts.length === count ? parts : null;
}

/** The renderer's HTML as safe nodes, or null when the sanitiser answers none. */
function safeNodes(html: string, nonce: string, paired: boolean, folder: string): DocumentFragment | null {
  const purify = sanitizer();
  boxNonce = nonce;
  let root: DocumentFragment | null;
  try {
    // The nodes of the sanitiser's own inert document: nothing in them loads before they are placed in the page.
    root = purify.sanitize(html, {
      ALLOWED_TAGS,
      ALLOWED_ATTR: [...ALLOWED_ATTR, BOX_ATTR],
      ALLOW_DATA_ATTR: false,
      ALLOW_ARIA_ATTR: false,
      RETURN_DOM_FRAGMENT: true,
    });
  } finally {
    boxNonce = '';
  }
  if (!root) return null;

  finishLinks(root);
  rewriteAttachmentLinks(root, folder);
  finishImages(root);
  wrapCodeBlocks(root);
  finishTaskBoxes(root, nonce, paired);
  return root;
}

function emptyFragment(): DocumentFragment {
  const p = document.createElement('p');
  p.className = 'md-empty';
  p.textContent = EMPTY_TEXT;
  const root = document.createDocumentFragment();
  root.append(p);
  return root;
}

/** The body as one paragraph of plain text, for a body the renderer cannot take. */
function plainText(body: string): DocumentFragment {
  const p = document.createElement('p');
  body.split('\n').forEach((line, i) => {
    if (i > 0) p.append(document.createElement('br'));
    p.append(line);
  });
  const root = document.createDocumentFragment();
  root.append(p);
  return root;
}

/** The body with the task box of line `index` (0-based) flipped; any other body comes back unchanged. */
export function toggleTaskLine(body: string, index: number): string {
  const lines = body.split('\n');
  if (!Number.isInteger(index) || index < 0 || index >= lines.length) return body;
  const line = lines[index];
  const m = TASK_LINE.exec(line);
  if (!m) return body;
  const mark = m[2] === ' ' ? 'x' : ' ';
  lines[index] = `${m[1]}${mark}]${line.slice(m[0].length)}`;
  return lines.join('\n');
}

function normalizeUrl(text: string, schemes: readonly string[]): string | null {
  let value = text.trim();
  if (value === '') return null;
  if (!SCHEME.test(value)) value = `https://${value}`;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  return schemes.includes(url.protocol) ? url.href : null;
}

/** An absolute http:, https: or mailto: URL for a link; text without a scheme is taken as https. */
export function normalizeLinkUrl(text: string): string | null {
  return normalizeUrl(text, ['https:', 'http:', 'mailto:']);
}

/** An absolute https: URL for a web image; text without a scheme is taken as https. */
export function normalizeImageUrl(text: string): string | null {
  return normalizeUrl(text, ['https:']);
}
