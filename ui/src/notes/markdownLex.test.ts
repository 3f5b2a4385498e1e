import { describe, expect, it } from 'vitest';
import { lexStats, prepareBody, prepareNext } from './markdownLex';

/** Sections of the kinds a note holds: headings, paragraphs, lists with boxes, code, a table, a quote. */
function body(sections: number): string {
  let out = '';
  for (let s = 0; s < sections; s++)
    out +=
      `## Phần ${s}\n\nĐoạn **${s}** với _nhấn mạnh_ và [liên kết](https://example.com/${s}).\ndòng tiếp\n\n` +
      `- mục một\n- mục hai\n  - mục con\n- [ ] việc ${s}\n- [x] xong ${s}\n\n` +
      '```ts\nconst x = ' + s + ';\n```\n\n| a | b |\n|---|---|\n| ' + s + ' | b |\n\n> trích dẫn\n\n';
  return out;
}

/** A small seeded generator: the same edits on every run. */
function random(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x80000000;
  };
}

// What an edit may type: letters, line breaks, list items and boxes, fences, setext marks, a
// reference link, a list turned into a paragraph.
const INSERTS = ['a', 'ư', ' ', '\n', '\n\n', '- [ ] mới\n', '```', '\n---\n', '=', '    ', '[r]: https://r.example\n', '> ', '1. ', '|'];

describe('prepareNext', () => {
  it('answers what lexing the whole body answers, edit after edit', () => {
    const next = random(7);
    let text = body(24);
    let partly = 0;
    for (let step = 0; step < 400; step++) {
      const at = Math.floor(next() * (text.length + 1));
      if (next() < 0.3) text = text.slice(0, at) + text.slice(Math.min(text.length, at + 1 + Math.floor(next() * 40)));
      else text = text.slice(0, at) + INSERTS[Math.floor(next() * INSERTS.length)] + text.slice(at);
      const nonce = `n${step}`;
      expect(prepareNext(text, nonce), `step ${step}`).toEqual(prepareBody(text, nonce));
      if (lexStats.chars < text.length / 4) partly++;
    }
    // most edits lexed a few blocks, not the body
    expect(partly).toBeGreaterThan(200);
  });

  it('keeps moving the boxes of the blocks after an edit that adds lines', () => {
    const text = body(6);
    prepareNext(text, 'a');
    const edited = `line\n\n${text}`;
    const prepared = prepareNext(edited, 'b')!;
    expect(lexStats.chars).toBeLessThan(edited.length / 4);
    const last = [...prepared.blocks].reverse().find((b) => b.html?.includes('data-orvane-box'))!;
    expect(last.html).toContain(`data-orvane-box="b:${edited.split('\n').lastIndexOf('- [x] xong 5')}"`);
    expect(prepared).toEqual(prepareBody(edited, 'b'));
  });
});
