import { describe, expect, it } from 'vitest';
import { Lexer, Marked, type MarkedOptions } from 'marked';
import { anchoredAtStart, anchoredRule, anchoredTokenizer, mayBeSetext } from './anchoredRules';

describe('anchoredAtStart', () => {
  const cases: [string, boolean][] = [
    ['^a', true],
    ['^(?:a|b)c', true],
    ['^a|^b', true],
    ['^a|b', false],
    ['a', false],
    ['\\^a', false],
    ['^[|]a', true],
    ['^\\|a|\\|', false],
    ['^(a(b|c))|d', false],
    ['^[\\]|]x|y', false],
    ['^[\\]|]x|^y', true],
  ];
  it.each(cases)('%s -> %s', (source, anchored) => {
    expect(anchoredAtStart(source)).toBe(anchored);
  });
});

describe('anchoredRule', () => {
  it('matches from the start after an earlier match, through exec, test, replace and match', () => {
    const rule = anchoredRule(/^ {0,3}((?:-[\t ]*){3,})(?:\n+|$)/);
    expect(rule.sticky).toBe(true);
    expect(rule.exec('---\nrest')?.[1]).toBe('---');
    expect(rule.exec('- - -')?.[1]).toBe('- - -');
    expect(rule.test('---')).toBe(true);
    expect(rule.test('x\n---')).toBe(false);
    expect('***\n---'.replace(anchoredRule(/^\*+/), 'x')).toBe('x\n---');
    expect('---'.match(rule)?.[0]).toBe('---');
    expect('a-b-c'.split(anchoredRule(/^-/))).toEqual(['a-b-c']);
  });

  it('leaves global, multiline and unanchored rules alone', () => {
    for (const rule of [/^a/g, /^a/m, /a|^b/, /^a|b/, /a/]) expect(anchoredRule(rule)).toBe(rule);
    expect(anchoredRule('text')).toBe('text');
  });
});

describe('anchoredTokenizer', () => {
  const options: MarkedOptions = { gfm: true, breaks: true, async: false };
  const bodies = [
    '# t\n\npara *em* **strong** ~~del~~ `code` <b>x</b>\nline two\n\n---\n***\n_ _ _\n\n> quote\n> - [ ] box\n\n1. one\n2. two\n\n   lazy\n',
    'Setext\n===\n\nSub\n---\n\n```js\nfence\n```\n\n    indented\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n\n<div>\nhtml\n</div>\n',
    '[ref]: https://example.com "t"\n\n[a][ref] [b] ![i](https://e.example/i.png) <https://x.example> www.y.example a@b.example\n\n- a\n- b\n  - c\n\n  more\n- [x] done\n',
    '- * + item\n-\n  - nested\n    ```\n    code\n    ```\n> > deep\n>\n> # h\n\\*escaped\\* &amp; &#123;\n',
    // setext underlines: after several lines, indented, with trailing blanks, after a blank line, in a list, after a definition
    'one\ntwo\nthree\n   ===  \t\n\nfour\n    ---\n\nfive\n \t\n---\n\n- item\n---\n\n[d]: https://d.example\n===\n\nsix\u2028seven\n--\n\neight\n    indented on\n===\n',
  ];

  it.each(bodies.map((b, i) => [i, b]))('gives the tokens marked gives (body %i)', (_i, body) => {
    const plain = new Lexer({ ...options }).lex(body);
    const anchored = new Lexer({ ...options, tokenizer: anchoredTokenizer() }).lex(body);
    expect(JSON.stringify(anchored)).toBe(JSON.stringify(plain));
  });

  it.each([
    ['a paragraph', 'para\nline two\n\n===\n', false],
    ['an underline on the second line', 'title\n===\n', true],
    ['an underline of dashes after two lines', 'a\nb\n  -- \n', true],
    ['an underline indented four spaces', 'a\n    ===\n', false],
    ['a blank line of spaces first', 'a\n \t\n===\n', false],
    ['one line', '===', false],
    ['an indented line before the underline', 'a\n    b\n===', true],
  ])('mayBeSetext: %s -> %s', (_name, src, expected) => {
    expect(mayBeSetext(src)).toBe(expected);
  });

  it('is the tokenizer a Marked instance lexes with, its rules sticky', () => {
    const tokenizer = anchoredTokenizer();
    const marked = new Marked({ gfm: true, breaks: true, async: false }).setOptions({ tokenizer });
    expect(marked.parse('---\n\n# h\n\n- [ ] a')).toContain('<hr>');
    const rules = tokenizer.rules as unknown as Record<string, Record<string, unknown>>;
    for (const name of ['hr', 'blockquote', 'lheading', 'html', 'table', 'paragraph'])
      expect((rules.block[name] as RegExp).sticky, name).toBe(true);
    expect((rules.inline.url as RegExp).sticky).toBe(true);
    expect((rules.other.hrRegex as (indent: number) => RegExp)(2).sticky).toBe(true);
  });
});
