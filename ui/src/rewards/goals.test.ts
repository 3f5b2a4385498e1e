import { describe, expect, it } from 'vitest';
import { goalTarget, percent } from './goals';

describe('goal targets', () => {
  it.each([
    [null, null],
    [Number.NaN, null],
    [0, null],
    [-3, null],
    [0.4, null],
    [0.5, 1],
    [2.5, 3],
    [2.6, 3],
    [100, 100],
    [2_000_000, 2_000_000],
    [Number.POSITIVE_INFINITY, null],
  ])('%s sends %s', (value, sent) => {
    expect(goalTarget(value)).toBe(sent);
  });
});

describe('percentages', () => {
  it.each([
    [0, 100, 0],
    [250, 100, 100],
    [33, 100, 33],
    [1, 3, 33],
    [2, 3, 67],
    [5, 0, 100],
    [0, 0, 0],
  ])('%i of %i is %i %', (current, target, expected) => {
    expect(percent(current, target)).toBe(expected);
  });
});
