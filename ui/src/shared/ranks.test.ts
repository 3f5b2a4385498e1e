import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  BadgeFiles,
  RANK_COUNT,
  RankLadder,
  badgePath,
  milestoneBasePoints,
  milestoneMarks,
  milestonePoints,
  rankAt,
  rankOfLabel,
  RankTiers,
  taskAwardPoints,
  tierColor,
} from './ranks';
import { backEndRanks, missingTable } from './testRankTable';
import { i18n, LANGS } from './i18n';
import { localizeRankLabel } from './format';
import { FILES } from '../texts/table';

describe.skipIf(missingTable !== null)("the back end's ladder and points", () => {
  it('has its 24 thresholds, steps and labels', () => {
    const { ranks } = backEndRanks();
    expect(ranks).toHaveLength(RANK_COUNT);
    expect(RankLadder.map((r) => [r.label, r.threshold])).toEqual(ranks.map((r) => [r.label, r.threshold]));
    for (const r of RankLadder.slice(0, -1)) expect(r.threshold + (r.step ?? 0)).toBe(ranks[r.index + 1].threshold);
    expect(RankLadder[RANK_COUNT - 1].step).toBeNull();
    ranks.forEach(({ threshold }, index) => {
      const r = rankAt(index);
      expect([r.index, r.threshold, r.tierIndex, r.division]).toEqual([index, threshold, Math.floor(index / 3), (index % 3) + 1]);
    });
  });

  it('has its milestones and the points of each, by priority', () => {
    const { milestones, taskPoints, milestonePoints: rows } = backEndRanks();
    expect([milestoneMarks, taskAwardPoints]).toEqual([milestones, taskPoints]);
    expect(rows.map((r) => r.priority)).toEqual([-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    for (const { priority, points } of rows) {
      expect(milestones.map((m) => milestonePoints(priority, m)), `priority ${priority}`).toEqual(points);
      expect(milestoneBasePoints(priority), `priority ${priority}`).toBe(points[0] - taskPoints);
    }
    // No priority at all earns as one outside 1..3 does.
    expect(milestones.map((m) => milestonePoints(null, m))).toEqual(rows.find((r) => r.priority === 0)?.points);
  });
});

describe('rank ladder', () => {
  it('names the tiers as the back end does', () => {
    expect(RankLadder[10].label).toBe('Bạch Kim 2');
    expect(RankLadder[23].label).toBe('Chúa Tể 3');
  });

  it.each([
    [-1, 0],
    [2.9, 2],
    [24, 23],
    [Number.NaN, 0],
  ])('rankAt(%s) is the entry %i', (index, expected) => {
    expect(rankAt(index).index).toBe(expected);
  });

  it.each([
    [9, 3, '/rank-badges/chua-te-3.png'],
    [-1, 0, '/rank-badges/dong-1.png'],
    [1, 4, '/rank-badges/bac-3.png'],
    [3.7, 2, '/rank-badges/bach-kim-2.png'],
  ])('the badge of tier %s division %s is %s', (tier, division, path) => {
    expect(badgePath(tier, division)).toBe(path);
  });

  it.each([
    ['Bạc 2', 1, 2],
    ['Bạch Kim 2', 3, 2],
    ['Silver 2', 0, 2],
    ['Chúa Tể 9', 7, 1],
    ['Chúa Tể', 0, 1],
  ])('the label %s finds tier %i division %i', (label, tier, division) => {
    expect(rankOfLabel(label)).toEqual({ tierIndex: tier, division });
  });

  // the back end's labels are the ladder's (above): each one reads in every language as its own tier
  it.each(LANGS)('shows every rank label in %s with the tier translated', (lang) => {
    i18n.locale = lang;
    const shown = RankLadder.map((r) => localizeRankLabel(r.label));
    expect(shown).toEqual(RankLadder.map((r) => `${FILES[lang][`rank.tier.${r.tierIndex}`]} ${r.division}`));
    if (lang === 'vi') expect(shown).toEqual(RankLadder.map((r) => r.label));
    else for (const [i, r] of RankLadder.entries()) expect(shown[i], lang).not.toContain(RankTiers[r.tierIndex].name);
  });

  it('clamps the tier colour', () => {
    expect([tierColor(-3), tierColor(0), tierColor(7), tierColor(12)]).toEqual(['#b0743f', '#b0743f', '#ff7a59', '#ff7a59']);
  });
});

describe('badge files', () => {
  const dir = join(import.meta.dirname, '..', '..', 'public', 'rank-badges');

  it('are the 24 named PNGs, about 325 × 438, in RGBA', () => {
    expect(readdirSync(dir).filter((f) => f.endsWith('.png')).sort()).toEqual([...BadgeFiles].sort());
    expect(BadgeFiles).toHaveLength(24);
    for (const name of BadgeFiles) {
      const png = readFileSync(join(dir, name));
      expect(png.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])), name).toBe(true);
      expect(png.toString('ascii', 12, 16), name).toBe('IHDR');
      const [width, height] = [png.readUInt32BE(16), png.readUInt32BE(20)];
      expect(Math.abs(width - 325), `${name} width ${width}`).toBeLessThanOrEqual(10);
      expect(Math.abs(height - 438), `${name} height ${height}`).toBeLessThanOrEqual(10);
      expect([png[24], png[25]], `${name} bit depth and colour type`).toEqual([8, 6]);
    }
  });
});
