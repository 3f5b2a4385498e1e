// A mid-season rank (Silver 2, 40 points to the next) for the page tests.
import type { RankStatus } from '../lib/types';

export const SILVER_2_RANK: RankStatus = {
  season: 202501,
  seasonLabel: 'Q1/2025',
  seasonMonths: 3,
  seasonEnd: null,
  daysLeft: 20,
  endingSoon: false,
  points: 140,
  index: 4,
  tier: 'Bạc',
  tierIndex: 1,
  division: 2,
  label: 'Bạc 2',
  pointsIntoRank: 20,
  step: 60,
  pointsToNext: 40,
  nextLabel: 'Bạc 3',
  isMax: false,
};
