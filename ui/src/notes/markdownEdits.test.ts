import { describe, expect, it } from 'vitest';
import {
  codeBlock, continueList, heading, imageAltFromPath, indent, insertBlock, keyAction, linkMarkdown, outdent, quote,
  tableBlock, toggleList, wrapSelection, type Edit,
} from './markdownEdits';
import { renderMarkdown } from './markdown';

// A body with its selection written inline: "«" starts and "»" ends it, "|" is a caret.
function parse(marked: string): Edit {
  const caret = marked.indexOf('|');
  if (caret !== -1) return { text: marked.replace('|', ''), selStart: caret, selEnd: caret };
  const start = marked.indexOf('«');
  const end = marked.indexOf('»') - 1;
  return { text: marked.replace('«', '').replace('»', ''), selStart: start, selEnd: end };
}

function show(e: Edit): string {
  if (e.selStart === e.selEnd) return e.text.slice(0, e.selStart) + '|' + e.text.slice(e.selStart);
  return e.text.slice(0, e.selStart) + '«' + e.text.slice(e.selStart, e.selEnd) + '»' + e.text.slice(e.selEnd);
}

type Op = (text: string, s: number, e: number) => Edit;
const bold: Op = (t, s, e) => wrapSelection(t, s, e, '**', 'text');
const code: Op = (t, s, e) => wrapSelection(t, s, e, '`', 'text');
const h = (level: 1 | 2 | 3): Op => (t, s, e) => heading(t, s, e, level);
const list = (kind: 'bullet' | 'number' | 'check'): Op => (t, s, e) => toggleList(t, s, e, kind);
const rule: Op = (t, s, e) => insertBlock(t, s, e, '---');
const fence: Op = (t, s, e) => codeBlock(t, s, e, 'code goes here');

describe('toolbar edits', () => {
  // Inputs and outputs in the inline selection notation.
  const cases: [string, Op, string, string][] = [
    ['bold without selection', bold, 'a |b', 'a **«text»**b'],
    ['bold keeps the selection', bold, 'a «word» b', 'a **«word»** b'],
    ['inline code', code, '«x»', '`«x»`'],
    ['heading 2 replaces level 1', h(2), '# Ti|tle', '«## Title»'],
    ['heading on two lines', h(2), 'o«ne\ntw»o\nthree', '«## one\n## two»\nthree'],
    ['heading 1 over a deep heading', h(1), '###### |x', '«# x»'],
    ['quote with an empty line', quote, '«a\n»', '«> a\n>»'],
    ['quote again removes it', quote, '«> a\n>\n  > b»', '«a\n\n  b»'],
    ['quote a single empty line', quote, '|', '«>»'],
    ['bullets skip blank lines', list('bullet'), '«one\n\ntwo»', '«- one\n\n- two»'],
    ['bullets again remove them', list('bullet'), '«- one\n\n* two»', '«one\n\ntwo»'],
    ['numbers count non-blank lines', list('number'), '«a\n\nb\nc»', '«1. a\n\n2. b\n3. c»'],
    ['numbers replace bullets and keep indent', list('number'), '«- a\n  - [ ] b»', '«1. a\n  2. b»'],
    ['renumbering a mixed range', list('number'), '«1. a\nb\n7. c»', '«1. a\n2. b\n3. c»'],
    ['numbers again remove them', list('number'), '«1. a\n2. b»', '«a\nb»'],
    ['checklist on bullets', list('check'), '«- a\n- b»', '«- [ ] a\n- [ ] b»'],
    ['checklist again removes box and bullet', list('check'), '«- [ ] a\n+ [x] b»', '«a\nb»'],
    ['bullets on checklist lines add plain bullets', list('bullet'), '«- [ ] a»', '«- a»'],
    ['bullet on an empty line', list('bullet'), '|', '«- »'],
    ['indent', indent, 'a\n«b\nc»', 'a\n«  b\n  c»'],
    ['outdent tab or two spaces', outdent, '«\tx\n   y\n z\nw»', '«x\n y\nz\nw»'],
    // a caret keeps its place in the text: what is typed next lands there
    ['indent an empty item keeps the caret after it', indent, '- a\n- |', '- a\n  - |'],
    ['indent with the caret mid-line', indent, 'x\n- b|c', 'x\n  - b|c'],
    ['indent with the caret at the line start', indent, '|- a', '  |- a'],
    ['outdent keeps the caret in the text', outdent, 'x\n    - b|c', 'x\n  - b|c'],
    ['outdent a tab', outdent, '\t- |', '- |'],
    ['outdent with the caret inside the removed blanks', outdent, ' | - a', '|- a'],
    ['outdent of a line without lead leaves the caret', outdent, 'a|b', 'a|b'],
    ['rule mid-line gets blank lines around', rule, 'ab|cd', 'ab\n\n---|\n\ncd'],
    ['rule at the start of an empty body', rule, '|', '---|'],
    ['rule on its own line', rule, 'a\n|\nb', 'a\n---|\nb'],
    ['code block in the middle of a line', fence, 'ab|cd', 'ab\n\n```text\n«code goes here»\n```\n\ncd'],
    ['code block around a selection', fence, '«x = 1»', '```text\n«x = 1»\n```'],
  ];
  it.each(cases)('%s', (_name, op, input, expected) => {
    const e = parse(input);
    expect(show(op(e.text, e.selStart, e.selEnd))).toBe(expected);
  });

  it('writes the table of three columns', () => {
    expect(tableBlock('Column', 'Cell')).toBe('| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n| Cell | Cell | Cell |');
    expect(renderMarkdown(tableBlock('Cột', 'Ô'))).toContain('<th>Cột 3</th>');
  });
});

describe('list continuation', () => {
  const cases: [string, string, string | null][] = [
    ['next number', '1. a\n2. b|', '1. a\n2. b\n3. |'],
    ['same bullet and indent', '  * item|', '  * item\n  * |'],
    ['box on the new item', '- [x] done|', '- [x] done\n- [ ] |'],
    ['bare checklist marker ends the list', 'a\n- [ ] |', 'a\n|'],
    ['bare checklist marker without space ends it', '- [ ]|', '|'],
    ['empty bullet ends the list', '- |', '|'],
    ['splits an item at the caret', '- ab|cd', '- ab\n- |cd'],
    ['plain line is no list', 'text|', null],
    ['number with a parenthesis is no list here', '1) a|', null],
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    const e = parse(input);
    const out = continueList(e.text, e.selStart);
    expect(out === null ? null : show(out)).toBe(expected);
  });
});

describe('link markdown', () => {
  const cases: [string, Parameters<typeof linkMarkdown>, string][] = [
    ['link', ['link', 'Docs', 'https://x.example/a'], '[Docs](https://x.example/a)'],
    ['brackets escaped', ['link', 'a [b] c', 'https://x.example/'], '[a \\[b\\] c](https://x.example/)'],
    ['trailing backslash cannot eat the bracket', ['link', 'dir\\', 'https://x.example/'], '[dir\\\\](https://x.example/)'],
    ['image', ['image', 'pic', 'https://i.example/a.png'], '![pic](https://i.example/a.png)'],
    ['autolink', ['url', '', 'https://x.example/'], '<https://x.example/>'],
    ['unbalanced parenthesis', ['link', 'w', 'https://en.wikipedia.org/wiki/A_(b'], '[w](https://en.wikipedia.org/wiki/A_%28b)'],
    ['mail with space and angle', ['link', 'm', 'mailto:a b>c@x.example'], '[m](mailto:a%20b%3Ec@x.example)'],
  ];
  it.each(cases)('%s', (_name, args, expected) => {
    expect(linkMarkdown(...args)).toBe(expected);
  });

  it('keeps the whole address inside the rendered link', () => {
    for (const url of ['https://en.wikipedia.org/wiki/A_(b', 'https://x.example/a)b)', 'mailto:a b>c@x.example']) {
      const t = document.createElement('template');
      t.innerHTML = renderMarkdown(`${linkMarkdown('link', 'x', url)} tail`);
      const a = t.content.querySelector('a')!;
      expect(decodeURIComponent(a.getAttribute('href')!), url).toBe(url.replace(/^(https:\/\/[^/]+)$/, '$1/'));
      expect(a.textContent).toBe('x');
      expect(t.content.textContent!.trim()).toBe('x tail');
    }
  });
});

describe('image alternative text', () => {
  const cases: [string, string][] = [
    ['/home/u/Photo.PNG', 'Photo'],
    ['C:\\Users\\u\\my.scan.jpeg', 'my.scan'],
    ['/x/[draft].png', '[draft]'],
    ['/x/.png', '.png'],
    ['/x/', 'image'],
  ];
  it.each(cases)('%s', (path, alt) => {
    expect(imageAltFromPath(path, 'image')).toBe(alt);
  });
});

describe('keys', () => {
  const key = (k: Partial<KeyboardEvent>) =>
    keyAction({ key: '', code: '', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, isComposing: false, ...k });
  const cases: [string, Partial<KeyboardEvent>, string | null][] = [
    ['Ctrl+B', { key: 'b', code: 'KeyB', ctrlKey: true }, 'bold'],
    ['Cmd+I', { key: 'I', code: 'KeyI', metaKey: true }, 'italic'],
    ['Ctrl+K', { key: 'k', code: 'KeyK', ctrlKey: true }, 'link'],
    ['Ctrl+Shift+X', { key: 'X', code: 'KeyX', ctrlKey: true, shiftKey: true }, 'strike'],
    ['Ctrl+Shift+7 on a US layout', { key: '&', code: 'Digit7', ctrlKey: true, shiftKey: true }, 'number'],
    ['Ctrl+Shift+8 on a German layout', { key: '(', code: 'Digit8', ctrlKey: true, shiftKey: true }, 'bullet'],
    ['Ctrl+Shift+9 on a French layout', { key: 'ç', code: 'Digit9', ctrlKey: true, shiftKey: true }, 'check'],
    ['Ctrl+Alt+2', { key: '²', code: 'Digit2', ctrlKey: true, altKey: true }, 'heading2'],
    ['Ctrl+Alt+3 on a French layout', { key: '"', code: 'Digit3', ctrlKey: true, altKey: true }, 'heading3'],
    ['Ctrl+7 alone', { key: '7', code: 'Digit7', ctrlKey: true }, null],
    ['Ctrl+S is the editor s', { key: 's', code: 'KeyS', ctrlKey: true }, null],
    ['Tab', { key: 'Tab', code: 'Tab' }, 'indent'],
    ['Shift+Tab', { key: 'Tab', code: 'Tab', shiftKey: true }, 'outdent'],
    ['Shift+Tab as WebKitGTK reports it', { key: 'Unidentified', code: 'Tab', shiftKey: true }, 'outdent'],
    ['an unnamed key that is not Tab', { key: 'Unidentified', code: 'KeyQ', shiftKey: true }, null],
    ['Ctrl+Tab', { key: 'Tab', code: 'Tab', ctrlKey: true }, null],
    ['Enter', { key: 'Enter', code: 'Enter' }, 'enter'],
    ['Shift+Enter', { key: 'Enter', code: 'Enter', shiftKey: true }, null],
    ['Enter while composing', { key: 'Enter', code: 'Enter', isComposing: true }, null],
    ['B alone', { key: 'b', code: 'KeyB' }, null],
  ];
  it.each(cases)('%s', (_name, event, action) => {
    expect(key(event)).toBe(action);
  });
});
