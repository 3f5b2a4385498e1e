import { describe, expect, it } from 'vitest';
import { prepareBody, prepareEdit, type LexMemo } from './markdownLex';

/** A deterministic generator, so that a failing edit can be replayed. */
function random(seed: number): () => number {
  let x = seed;
  return () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x / 2147483648;
  };
}

const SECTION = (i: number) =>
  `## Phần ${i}\n\nĐoạn **${i}** với _nhấn mạnh_ và \`mã\`.\nDòng tiếp.\n\n- mục một\n- [ ] việc ${i}\n  - [x] con\n\n` +
  '```ts\nconst x = 1;\n\nreturn x;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> trích\ntiếp\n\n1. một\n\n2. hai\n\n    thụt\n\n<div>\nhtml\n</div>\n\n';
const BASES = {
  sections: Array.from({ length: 12 }, (_, i) => SECTION(i)).join(''),
  paragraphs: Array.from({ length: 40 }, (_, i) => `đoạn ${i} có chữ\ndòng hai`).join('\n\n'),
  'one list': Array.from({ length: 30 }, (_, i) => `- [ ] việc ${i}`).join('\n'),
  'setext and rules': 'Tiêu đề\n===\n\nđoạn\n\n---\n\nđoạn\n---\n\n***\n\ncuối',
};
/** Texts an edit puts in: plain letters, and what changes how the blocks around it lex. */
const INSERTS = ['x', 'ư', '\n', '\n\n', '- ', '  ', '> ', '1. ', '```', '\n```\n', '- [ ] ', '---', '===\n', '|', '<div>', '\n\n    '];

function memoOf(body: string, nonce: string): LexMemo {
  const { memo } = prepareEdit(null, body, nonce);
  if (!memo) throw new Error('no memo');
  return memo;
}

describe('prepareEdit', () => {
  it.each(Object.entries(BASES))('prepares every edit of %s as the whole body prepares it', (_name, base) => {
    const next = random(base.length);
    let body = base;
    let memo = memoOf(body, 'n0');
    for (let round = 1; round <= 150; round++) {
      const at = Math.floor(next() * (body.length + 1));
      const cut = next() < 0.3 ? Math.floor(next() * 12) : 0;
      const text = next() < 0.8 ? INSERTS[Math.floor(next() * INSERTS.length)] : '';
      const edited = body.slice(0, at) + text + body.slice(Math.min(body.length, at + cut));
      const nonce = `n${round}`;
      const answer = prepareEdit(memo, edited, nonce);
      expect(answer.prepared, `round ${round}: ${JSON.stringify([at, cut, text])}`).toEqual(prepareBody(edited, nonce));
      body = edited;
      memo = answer.memo ?? memoOf(body, nonce);
    }
  });

  it('lexes only the blocks around the change and moves the task lines after it', () => {
    const base = BASES.sections;
    const memo = memoOf(base, 'old');
    const at = base.indexOf('Dòng tiếp.', base.indexOf('## Phần 5'));
    const edited = `${base.slice(0, at)}thêm\n${base.slice(at)}`;
    const { memo: next, prepared } = prepareEdit(memo, edited, 'new');
    // the first section's tokens and the last section's are the very objects lexed before
    expect(next!.tokens[0]).toBe(memo.tokens[0]);
    expect(next!.tokens[next!.tokens.length - 1]).toBe(memo.tokens[memo.tokens.length - 1]);
    expect(prepared).toEqual(prepareBody(edited, 'new'));
    const box = prepared!.blocks.filter((b) => b.html?.includes('data-orvane-box')).pop()!;
    expect(box.html).toMatch(/data-orvane-box="new:\d+"/);
    expect(box.html).not.toContain('old:');
  });

  it.each([
    ['a reference link', (b: string) => `${b}\n\n[x]: https://example.com\n`],
    ['carriage returns', (b: string) => `${b}\r\nthêm`],
  ])('lexes the whole body again with %s', (_name, edit) => {
    const memo = memoOf(BASES.paragraphs, 'a');
    const edited = edit(BASES.paragraphs);
    const answer = prepareEdit(memo, edited, 'b');
    expect(answer.prepared).toEqual(prepareBody(edited, 'b'));
    expect(answer.memo).toBeNull();
  });
});
