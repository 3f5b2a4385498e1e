import { describe, expect, it } from 'vitest';
import { changedRange } from './textEditor';

describe('changedRange', () => {
  it.each([
    ['same text', 'abc', 'abc', { from: 3, to: 3, insert: '' }],
    ['typed in the middle', 'ab\ncd', 'ab\nXcd', { from: 3, to: 3, insert: 'X' }],
    ['a repeated letter typed', 'aa', 'aaa', { from: 2, to: 2, insert: 'a' }],
    ['a list marker on two lines', 'one\ntwo', '- one\n- two', { from: 0, to: 4, insert: '- one\n- ' }],
    ['all removed', 'abc', '', { from: 0, to: 3, insert: '' }],
    ['into an empty body', '', 'x', { from: 0, to: 0, insert: 'x' }],
    ['one emoji for another sharing its high half', 'a😀b', 'a😁b', { from: 1, to: 3, insert: '😁' }],
    ['after an emoji sharing a low half', '😀x', '🙀x', { from: 0, to: 2, insert: '🙀' }],
  ])('%s', (_name, from, to, change) => {
    expect(changedRange(from, to)).toEqual(change);
    expect(from.slice(0, change.from) + change.insert + from.slice(change.to)).toBe(to);
  });
});
