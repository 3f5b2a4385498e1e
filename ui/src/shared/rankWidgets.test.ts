// The rank widgets every area shows: the badge and the progress line.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RankStatus } from '../lib/types';
import { i18n } from './i18n';
import RankEmblem from './RankEmblem.svelte';
import RankLine from './RankLine.svelte';
import { SILVER_2_RANK, TOP_RANK as TOP } from './rank.fixtures';
import { all, q, show, text, unshow } from './testDom';

const ZERO: RankStatus = { ...SILVER_2_RANK, points: 0, index: 0, tier: 'Đồng', tierIndex: 0, division: 1, label: 'Đồng 1', pointsIntoRank: 0, step: 60, pointsToNext: 60, nextLabel: 'Đồng 2' };

beforeEach(() => {
  i18n.locale = 'en';
});

afterEach(unshow);

describe('RankEmblem', () => {
  it.each([
    [{ label: 'Bạc 2' }, '/rank-badges/bac-2.png'],
    [{ label: 'Silver 2' }, '/rank-badges/dong-2.png'],
    [{ label: 'x', tierIndex: 9, division: 0 }, '/rank-badges/chua-te-1.png'],
    [{ label: 'x', tierIndex: -1, division: 4 }, '/rank-badges/dong-3.png'],
  ])('%o shows %s', (props, src) => {
    show(RankEmblem, { ...props, size: 'xs' });
    const img = q<HTMLImageElement>('.rank-emblem img')!;
    expect(img.getAttribute('src')).toBe(src);
    expect([img.alt, img.getAttribute('aria-hidden'), img.getAttribute('loading')]).toEqual(['', 'true', 'lazy']);
    expect(q('.rank-emblem')!.classList.contains('xs')).toBe(true);
  });

  it('titles the badge in the interface language', () => {
    show(RankEmblem, { label: 'Bạch Kim 2', eager: true });
    expect(q('.rank-emblem')!.title).toBe('Platinum 2 badge');
    expect(q('img')!.getAttribute('loading')).toBe('eager');
  });
});

describe('RankLine', () => {
  it('at 0 points shows 0/60 with 60 left and a bar from Bronze 1 to Bronze 2', () => {
    show(RankLine, { info: ZERO });
    const bar = q('[role=progressbar]')!;
    expect([bar.getAttribute('aria-valuemin'), bar.getAttribute('aria-valuemax'), bar.getAttribute('aria-valuenow')]).toEqual(['0', '60', '0']);
    expect(bar.getAttribute('aria-label')).toBe('Progress from Bronze 1 to Bronze 2');
    expect(text('.stats')).toBe('0/60 rank points 60 points left');
    expect(q('[data-max]')).toBeNull();
  });

  it('at the top rank shows MAX, a full track and the season points', () => {
    show(RankLine, { info: TOP });
    expect(text('[data-max]')).toBe('MAX');
    expect(text('.target')).toContain('Conquered');
    expect(q<HTMLElement>('.rank-line')!.style.getPropertyValue('--progress')).toBe('100%');
    expect(q('[role=progressbar]')!.getAttribute('aria-label')).toBe('Progress from Overlord 3 to Maximum');
    expect(text('.stats')).toBe('6400 points this season Maximum rank reached');
  });

  it('in the compact form has no nodes and names the way', () => {
    show(RankLine, { info: SILVER_2_RANK, compact: true });
    expect(all('.node')).toHaveLength(0);
    expect(text('.steps')).toBe('Silver 2 → Silver 3');
    expect(q<HTMLElement>('.rank-line')!.style.getPropertyValue('--progress')).toBe('33.33333333333333%');
  });
});
