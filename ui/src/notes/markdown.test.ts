import { describe, expect, it } from 'vitest';
import { markdownBlocks, normalizeImageUrl, normalizeLinkUrl, renderMarkdown, toggleTaskLine } from './markdown';
import { BLOCK_MAX, LEX_MAX, prepareBody } from './markdownLex';

const FOLDER = '/home/u/.local/share/com.kelmora.orvane/attachments';

function dom(html: string): DocumentFragment {
  const t = document.createElement('template');
  t.innerHTML = html;
  return t.content;
}

function render(body: string, folder = FOLDER): DocumentFragment {
  return dom(renderMarkdown(body, folder));
}

describe('hostile bodies', () => {
  // Each body is rendered with the attachments folder set; `absent` selectors must match nothing,
  // `present` selectors must match something, `text` must stay readable.
  const cases: { name: string; body: string; folder?: string; absent?: string[]; present?: string[]; text?: string }[] = [
    { name: 'style element', body: '<style>body{display:none}</style>\n\nafter', absent: ['style'], text: 'after' },
    { name: 'style attribute', body: '<p style="position:fixed;inset:0;z-index:9">cover</p>', absent: ['[style]'], text: 'cover' },
    { name: 'class of the page', body: '<p class="modal-backdrop">x</p>\n\n```js\ncode\n```', absent: ['p[class]', 'code[class]'] },
    { name: 'srcset', body: '<img srcset="https://evil.example/x.png 1x" src="https://ok.example/a.png">', absent: ['[srcset]'], present: ['img[src="https://ok.example/a.png"]'] },
    {
      name: 'media elements',
      body: '<video src="https://e.example/v.mp4" poster="https://e.example/p.png"></video><audio src="https://e.example/a.mp3"></audio>' +
        '<picture><source srcset="https://e.example/s.png"><img src="https://ok.example/p.png"></picture>',
      absent: ['video', 'audio', 'source', 'picture', '[poster]'],
    },
    {
      name: 'forms and controls',
      body: '<form action="https://e.example/f"><input name="q" value="v"><button>go</button><select><option>1</option></select>' +
        '<textarea>t</textarea><label>l</label></form>',
      absent: ['form', 'input', 'button', 'select', 'option', 'textarea', 'label', '[action]'],
    },
    { name: 'image map', body: '<map name="m"><area href="https://e.example/" shape="rect" coords="0,0,9,9"></map>', absent: ['map', 'area'] },
    { name: 'id and name', body: '<h1 id="app" name="x">t</h1>\n\n<a href="https://ok.example/" id="top" name="n">l</a>', absent: ['[id]', '[name]'], present: ['h1', 'a[href]'] },
    { name: 'data attributes of the body', body: '<p data-task-line="0" data-checked="1" data-x="y">x</p>', absent: ['[data-task-line]', '[data-checked]', '[data-x]'] },
    { name: 'aria attributes of the body', body: '<p aria-hidden="true" role="dialog">x</p>', absent: ['[aria-hidden]', '[role]'] },
    {
      name: 'javascript links',
      body: '[a](javascript:alert(1)) [b](JaVaScRiPt:alert(1)) <a href="javascript:alert(1)">c</a> <a href=" javascript:alert(1)">d</a>',
      absent: ['a[href]'],
      text: 'a b c d',
    },
    { name: 'other link schemes', body: '[f](ftp://x.example/) [t](tel:123) [r](/notes) [h](#top) [d](data:text/html,x)', absent: ['a[href]'] },
    { name: 'explicit link without scheme', body: '[x](example.com)', absent: ['a[href]'] },
    { name: 'event handlers', body: '<img src="x" onerror="alert(1)"> <p onclick="alert(1)">p</p> <a href="https://ok.example/" onmouseover="x()">a</a>', absent: ['img', '[onerror]', '[onclick]', '[onmouseover]'] },
    { name: 'svg data image', body: '![s](data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=)', absent: ['img'] },
    { name: 'html data url', body: '<img src="data:text/html;base64,PHA+eDwvcD4=">', absent: ['img'] },
    { name: 'remote http image', body: '![h](http://tracker.example/pixel.png)', absent: ['img'] },
    { name: 'relative image', body: '![r](/attachment/x.png) ![r](images/x.png)', absent: ['img'] },
    { name: 'page origin image', body: '<img src="orvane://localhost/attachment/..%2Forvane.db">', absent: ['img'] },
    { name: 'attachment traversal', body: '![t](orvane-attachment://../orvane.db)', absent: ['img'] },
    { name: 'attachment dot name', body: '![t](orvane-attachment://.hidden.png) ![u](orvane-attachment://..)', absent: ['img'] },
    { name: 'attachment with a rest', body: '![t](orvane-attachment://a.png/../../orvane.db) ![u](orvane-attachment://a.png?x)', absent: ['img'] },
    { name: 'attachment scheme in other case', body: '![t](ORVANE-ATTACHMENT://a.png)', absent: ['img'] },
    { name: 'attachment image with a handler', body: '<img src="orvane-attachment://a.png" onerror="alert(1)" srcset="https://e.example/x.png 2x">', absent: ['[onerror]', '[srcset]'], present: ['img[src="/attachment/a.png"]'] },
    { name: 'attachment as a link', body: '[t](orvane-attachment://a.png)', absent: ['a[href]'] },
    { name: 'attachment without folder', body: '![t](orvane-attachment://a.png)', folder: '', absent: ['img'] },
    {
      name: 'active content',
      body: '<script>alert(1)</script><iframe src="https://e.example/"></iframe><object data="https://e.example/o"></object>' +
        '<embed src="https://e.example/e"><meta http-equiv="refresh" content="0;url=https://e.example/">' +
        '<base href="https://e.example/"><link rel="stylesheet" href="https://e.example/s.css">',
      absent: ['script', 'iframe', 'object', 'embed', 'meta', 'base', 'link'],
    },
    { name: 'svg and mathml', body: '<svg><image href="https://e.example/i.png"/></svg><math><mi>x</mi></math>', absent: ['svg', 'image', 'math', 'mi'] },
    { name: 'forged task box', body: '<ul><li><input type="checkbox" data-task-line="0"> forged</li></ul>\n\n- [ ] real', absent: ['li input:not([data-task-line="2"])'], present: ['input[data-task-line="2"]'] },
    { name: 'forged renderer mark', body: '<input type="checkbox" data-orvane-box="0:0">', absent: ['input', '[data-orvane-box]'] },
    { name: 'link target of the body', body: '<a href="https://ok.example/" target="_self" rel="opener">a</a>', absent: ['[target="_self"]', '[rel="opener"]'], present: ['a[target="_blank"][rel="noopener noreferrer"]'] },
  ];

  it.each(cases)('$name', ({ body, folder, absent = [], present = [], text }) => {
    const out = render(body, folder ?? FOLDER);
    for (const sel of absent) expect(out.querySelector(sel), sel).toBeNull();
    for (const sel of present) expect(out.querySelector(sel), sel).not.toBeNull();
    if (text !== undefined) expect(out.textContent!.replace(/\s+/g, ' ')).toContain(text);
  });

  it('keeps only the classes and data attributes it sets itself', () => {
    const out = render('<p class="x" data-y="1">a</p>\n\n- [ ] t\n\n```\nc\n```');
    const classes = new Set([...out.querySelectorAll('[class]')].map((e) => e.className));
    expect(classes).toEqual(new Set(['code-block', 'code-copy']));
    const names = new Set([...out.querySelectorAll('*')].flatMap((e) => e.getAttributeNames()).filter((n) => n.startsWith('data-')));
    expect(names).toEqual(new Set(['data-task-line', 'data-checked']));
  });

  it('lets allowed images and links through, finished', () => {
    const out = render(
      '![web](https://img.example/a.png) ![dot](data:image/png;base64,iVBORw0KGgo=) ![att](orvane-attachment://0190a1b2-c3d4.png)\n\n' +
        '[mail](mailto:me@x.example) [web](https://x.example/a?b=1) www.bare.example',
    );
    const imgs = [...out.querySelectorAll('img')];
    expect(imgs.map((i) => i.getAttribute('src'))).toEqual([
      'https://img.example/a.png',
      'data:image/png;base64,iVBORw0KGgo=',
      '/attachment/0190a1b2-c3d4.png',
    ]);
    for (const img of imgs) {
      expect(img.getAttribute('loading')).toBe('lazy');
      expect(img.getAttribute('decoding')).toBe('async');
      expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
    }
    const links = [...out.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['mailto:me@x.example', 'https://x.example/a?b=1', 'http://www.bare.example/']);
    for (const a of links) {
      expect(a.getAttribute('target')).toBe('_blank');
      expect(a.getAttribute('rel')).toBe('noopener noreferrer');
    }
  });

  it('resolves attachments by name whatever the folder path holds', () => {
    for (const folder of ['C:\\Users\\u\\AppData\\Roaming\\app (1))\\attachments', '/home/u (x))/att', '/a/b']) {
      const out = render('![a](orvane-attachment://x.png) after', folder);
      expect(out.querySelector('img')?.getAttribute('src'), folder).toBe('/attachment/x.png');
      expect(out.querySelector('p')!.textContent, folder).toBe(' after');
    }
  });

  it('leaves attachment links in code as written', () => {
    const out = render('`orvane-attachment://a.png`\n\n```\n![x](orvane-attachment://b.png)\n```');
    expect([...out.querySelectorAll('code')].map((c) => c.textContent)).toEqual([
      'orvane-attachment://a.png',
      '![x](orvane-attachment://b.png)\n',
    ]);
    expect(out.querySelector('img')).toBeNull();
  });
});

describe('renderMarkdown', () => {
  it('answers the placeholder for a blank body', () => {
    for (const body of ['', '   ', '\n \n\t\n']) expect(renderMarkdown(body, FOLDER)).toBe('<p class="md-empty">Chưa có nội dung.</p>');
  });

  it('renders GitHub Markdown with single line breaks', () => {
    const out = render('one\ntwo\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n~~gone~~ https://bare.example\n\n# H1\n> q\n\n3. three\n\n---');
    expect(out.querySelector('p br')).not.toBeNull();
    expect(out.querySelectorAll('table th')).toHaveLength(2);
    expect(out.querySelector('del')?.textContent).toBe('gone');
    expect(out.querySelector('a')?.getAttribute('href')).toBe('https://bare.example/');
    expect(out.querySelector('h1')?.textContent).toBe('H1');
    expect(out.querySelector('blockquote')).not.toBeNull();
    expect(out.querySelector('ol')?.getAttribute('start')).toBe('3');
    expect(out.querySelector('hr')).not.toBeNull();
  });

  it('shows a body nested deeper than the renderer can go as plain text', () => {
    const body = `${'>'.repeat(6000)} deep <img src=x onerror=alert(1)>\nnext`;
    const out = render(body);
    expect(out.querySelector('img')).toBeNull();
    expect(out.querySelectorAll('p')).toHaveLength(1);
    expect(out.querySelector('p')!.textContent).toBe(body.replace('\n', ''));
    expect(out.querySelector('p br')).not.toBeNull();
  });

  it('wraps every code block with exactly one copy button before its pre', () => {
    const out = render('```\na\n```\n\n    indented\n\n- item\n  ```\n  b\n  ```');
    const blocks = [...out.querySelectorAll('.code-block')];
    expect(blocks).toHaveLength(3);
    for (const b of blocks) {
      expect([...b.children].map((c) => c.tagName)).toEqual(['BUTTON', 'PRE']);
      const button = b.children[0] as HTMLButtonElement;
      expect(button.type).toBe('button');
      expect(button.className).toBe('code-copy');
      expect(button.textContent).toBe('Sao chép');
    }
    expect(out.querySelectorAll('pre')).toHaveLength(3);
  });
});

describe('task boxes', () => {
  // `lines`: the data-task-line of each enabled box in document order; `disabled`: boxes left disabled.
  const cases: { name: string; body: string; lines: number[]; disabled?: number }[] = [
    { name: 'plain items', body: '- [ ] a\n- [x] b\n* [X] c\n+ [ ] d\n1. [ ] e\n2) [x] f', lines: [0, 1, 2, 3, 4, 5] },
    { name: 'empty box without text', body: '- [ ]\n- [ ] real\n- [x]\n- [x] done', lines: [1, 3] },
    { name: 'fence at top level', body: '- [ ] a\n```\n- [ ] b\n```', lines: [0] },
    { name: 'fence indented in a list item', body: '- [ ] one\n  ```\n  - [ ] in fence\n  ```\n- [ ] two', lines: [0, 4] },
    { name: 'tilde fence', body: '~~~~\n- [ ] x\n~~~\n- [ ] still code\n~~~~\n- [ ] y', lines: [5] },
    { name: 'html block holding a task', body: '<div>\n- [ ] inside\n</div>\n\n- [ ] after', lines: [4] },
    { name: 'quoted task line', body: 'text\n\n> - [ ] q\n> - [x] r', lines: [2, 3] },
    { name: 'nested quotes', body: '> > - [ ] deep\n>\n> - [ ] shallow', lines: [0, 2] },
    { name: 'nested by four spaces under an item', body: '1. item\n    - [ ] nested', lines: [1] },
    { name: 'four spaces after a paragraph is code', body: 'para\n\n    - [ ] code', lines: [] },
    { name: 'nested by a tab', body: '- a\n\t- [ ] b', lines: [1] },
    { name: 'loose list', body: '\n\n- [ ] a\n\n\n- [x] b\n\n  more\n- [ ] c', lines: [2, 5, 8] },
    { name: 'link definitions and headings before', body: '[r]: https://x.example/\n# T\nSub\n---\n- [ ] t', lines: [4] },
    { name: 'windows line ends', body: '- [ ] a\r\n- [x] b\r\n', lines: [0, 1] },
    { name: 'lone carriage returns cannot be paired', body: '- [ ] a\r- [ ] b', lines: [], disabled: 2 },
  ];

  it.each(cases)('$name', ({ body, lines, disabled = 0 }) => {
    const out = render(body);
    const boxes = [...out.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')];
    const enabled = boxes.filter((b) => !b.hasAttribute('disabled'));
    expect(enabled.map((b) => Number(b.getAttribute('data-task-line')))).toEqual(lines);
    expect(boxes.length - enabled.length).toBe(disabled);
    for (const b of enabled) {
      const line = body.split('\n')[Number(b.dataset.taskLine)];
      expect(b.dataset.checked).toBe(/\[[xX]\]/.test(line) ? '1' : '0');
      expect(toggleTaskLine(body, Number(b.dataset.taskLine))).not.toBe(body);
    }
  });

  it('pairs every box with the line that holds its text in mixed bodies', () => {
    // Bodies stitched from pieces in a fixed pseudo-random order; each task text names itself.
    const pieces = [
      (n: number) => `- [ ] t${n}`,
      (n: number) => `- [x] t${n}\n  - [ ] t${n}n`,
      (n: number) => `> - [ ] t${n}`,
      (n: number) => `1. [ ] t${n}\n2. item`,
      () => '```\n- [ ] fenced\n```',
      () => '<div>\n- [ ] raw\n</div>\n',
      () => '| a | b |\n| - | - |\n| 1 | 2 |',
      () => '# heading',
      () => 'para\nline',
      () => '',
      () => '- [ ]',
      () => '    - [ ] code',
    ];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    for (let round = 0; round < 200; round++) {
      const parts: string[] = [];
      for (let i = 0; i < 8; i++) parts.push(pieces[next() % pieces.length](round * 10 + i));
      const body = parts.join(next() % 2 ? '\n\n' : '\n');
      const lines = body.split('\n');
      const out = render(body);
      for (const box of out.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')) {
        const li = box.closest('li')!;
        const own = /t\d+n?/.exec(li.firstChild === box ? li.textContent! : box.parentElement!.textContent!)?.[0];
        expect(box.disabled, body).toBe(false);
        expect(lines[Number(box.dataset.taskLine)], body).toMatch(new RegExp(`\\[[ x]\\] ${own}$`));
      }
    }
  });
});

describe('toggleTaskLine', () => {
  const cases: [string, string, number, string][] = [
    ['empty box', '- [ ] a', 0, '- [x] a'],
    ['capital X', '* [X] a', 0, '* [ ] a'],
    ['number with parenthesis', 'x\n3) [ ] a', 1, 'x\n3) [x] a'],
    ['quoted', '> - [ ] q', 0, '> - [x] q'],
    ['nested quote with indent', '  > > + [x] q', 0, '  > > + [ ] q'],
    ['only the box changes', '- [ ] [ ] keep', 0, '- [x] [ ] keep'],
    ['not a task', '- plain [ ] x', 0, '- plain [ ] x'],
    ['past the end', '- [ ] a', 1, '- [ ] a'],
    ['negative index', '- [ ] a', -1, '- [ ] a'],
    ['other lines untouched', '- [ ] a\n- [ ] b\n', 1, '- [ ] a\n- [x] b\n'],
  ];
  it.each(cases)('%s', (_name, body, index, expected) => {
    expect(toggleTaskLine(body, index)).toBe(expected);
  });
});

describe('URL normalisers', () => {
  const links: [string, string | null][] = [
    ['example.com/a', 'https://example.com/a'],
    ['  https://x.example  ', 'https://x.example/'],
    ['HTTP://X.example/P', 'http://x.example/P'],
    ['mailto:me@x.example', 'mailto:me@x.example'],
    ['ftp://x.example/', null],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['', null],
    ['   ', null],
    ['https://', null],
  ];
  it.each(links)('link %j', (text, expected) => {
    expect(normalizeLinkUrl(text)).toBe(expected);
  });

  const images: [string, string | null][] = [
    ['img.example/a.png', 'https://img.example/a.png'],
    ['https://img.example/a.png', 'https://img.example/a.png'],
    ['http://img.example/a.png', null],
    ['mailto:me@x.example', null],
    ['data:image/png;base64,AAAA', null],
  ];
  it.each(images)('image %j', (text, expected) => {
    expect(normalizeImageUrl(text)).toBe(expected);
  });
});

describe('blocks of a long body', () => {
  const html = (parts: DocumentFragment[]) =>
    parts.map((f) => {
      const t = document.createElement('template');
      t.content.append(f);
      return t.innerHTML;
    });

  it('shows a block longer than BLOCK_MAX as the start of its plain text, markup and all', () => {
    const cases: [string, string][] = [
      ['w'.repeat(BLOCK_MAX + 10), 'w'.repeat(BLOCK_MAX)],
      ['<img src=x onerror="alert(1)">' + 'w'.repeat(BLOCK_MAX), '<img src=x onerror="alert(1)">' + 'w'.repeat(BLOCK_MAX - 30)],
    ];
    for (const [block, start] of cases) {
      const body = `intro\n\n${block}`;
      const blocks = markdownBlocks(body);
      const parts = blocks.render(blocks.blocks.map((_, i) => i));
      const last = parts[parts.length - 1];
      expect(parts[0].textContent!.trim()).toBe('intro');
      expect(last.querySelector('img')).toBeNull();
      expect(last.textContent).toBe(`${start}…`);
      // the whole render (print) shows it the same way
      expect(dom(renderMarkdown(body)).textContent).toContain(`${start}…`);
    }
  });

  it('shows a body longer than LEX_MAX as the start of its plain text, unlexed', () => {
    const body = `# Big\n\n${'| a '.repeat(LEX_MAX / 4)}|\n`;
    const start = `${body.slice(0, BLOCK_MAX)}…`.replace('\n\n', '');
    const blocks = markdownBlocks(body);
    expect(blocks.blocks).toEqual([{ key: body, line: 0 }]);
    const [part] = blocks.render([0]);
    expect(part.querySelector('h1, table')).toBeNull();
    expect(part.textContent).toBe(start);
    expect(dom(renderMarkdown(body)).textContent).toBe(start);
  });

  it('renders a body prepared elsewhere and sent as plain data like one lexed in place', () => {
    const body = '# Plan\n\n- [ ] a [docs][d]\n- [x] b\n\n> - [ ] c\n\n<p onclick="x()">raw</p>\n\n[d]: https://example.com/docs\n';
    // what the worker answers, through the structured clone a message makes
    const sent = structuredClone(prepareBody(body, 'f00d'));
    const here = markdownBlocks(body, FOLDER);
    const there = markdownBlocks(body, FOLDER, sent);
    expect(there.context).toBe(here.context);
    expect(there.blocks).toEqual(here.blocks);
    const all = here.blocks.map((_, i) => i);
    const shown = html(there.render(all)).join('');
    expect(shown).toBe(html(here.render(all)).join(''));
    expect(shown).toBe(renderMarkdown(body, FOLDER));
    expect(shown).toContain('href="https://example.com/docs"');
    expect(shown).not.toContain('onclick');
    expect(shown).toMatch(/data-task-line="2".*data-task-line="3".*data-task-line="5"/s);
  });

  it('keeps no box whose mark another nonce wrote', () => {
    // a body prepared with one nonce but rendered as if with another: its boxes are not the renderer's own
    const prepared = prepareBody('- [ ] a', 'aaaa')!;
    const forged = { ...prepared, nonce: 'bbbb' };
    const parts = markdownBlocks('- [ ] a', FOLDER, forged).render([0]);
    expect(parts[0].querySelector('input')).toBeNull();
  });
});
