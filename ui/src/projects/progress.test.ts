import { describe, expect, it } from 'vitest';
import { isLocalRepository, MILESTONES, milestonePoints, valueAtPointer, valueForKey, webAddress } from './progress';
import { backEndRanks, missingTable } from '../shared/testRankTable';

describe('the progress bar', () => {
  it.each([
    ['62.5 % rounds the half up', 62.5, 100, 65],
    ['62.4 % rounds down', 62.4, 100, 60],
    ['62.5 % of an odd width', 0.625 * 333, 333, 65],
    ['63 %', 63, 100, 65],
    ['left of the bar', -40, 100, 0],
    ['right of the bar', 180, 100, 100],
    ['2.5 % goes up to 5', 2.5, 100, 5],
  ])('%s', (_name, offset, width, expected) => {
    expect(valueAtPointer(10 + offset, 10, width, 33)).toBe(expected);
  });

  it('keeps the stored progress on a bar of no width', () => {
    expect(valueAtPointer(50, 10, 0, 33)).toBe(33);
  });

  it.each([
    ['ArrowRight', 40, 45],
    ['ArrowUp', 98, 100],
    ['ArrowLeft', 40, 35],
    ['ArrowDown', 0, 0],
    ['PageUp', 90, 100],
    ['PageDown', 10, 0],
    ['Home', 55, 0],
    ['End', 10, 100],
  ])('%s from %i asks for %i', (key, shown, expected) => {
    expect(valueForKey(key, shown)).toBe(expected);
  });

  it('leaves other keys to the page', () => {
    expect(valueForKey('Enter', 40)).toBeNull();
    expect(valueForKey('a', 40)).toBeNull();
  });
});

describe.skipIf(missingTable !== null)('milestone points', () => {
  it("are the back end's marks and points, by priority", () => {
    const { milestones, milestonePoints: points } = backEndRanks();
    expect(MILESTONES).toEqual(milestones);
    for (const { priority, points: row } of points) expect(MILESTONES.map((m) => milestonePoints(priority, m)), `priority ${priority}`).toEqual(row);
  });
});

describe('link fields', () => {
  it.each([
    ['/home/me/game', true],
    ['C:\\dev\\repo', true],
    ['https://example.org/r.git', false],
    ['git@example.org:me/r.git', false],
    ['', false],
    [null, false],
  ])('%s is a local repository: %s', (text, expected) => {
    expect(isLocalRepository(text)).toBe(expected);
  });

  it.each([
    ['https://example.org/store', 'https://example.org/store'],
    ['  http://example.org  ', 'http://example.org/'],
    ['HTTPS://Example.org/a', 'https://example.org/a'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['mailto:me@example.org', null],
    ['example.org/store', null],
    ['git@example.org:me/r.git', null],
    // A text that only looks like https: to a prefix match.
    ['https:', null],
    ['', null],
  ])('%s opens as %s', (text, expected) => {
    expect(webAddress(text)).toBe(expected);
  });
});
