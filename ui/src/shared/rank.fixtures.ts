// Rank fixtures for the page tests: a mid-season rank (Silver 2, 40 points to the next) and the top rank.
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

/** The top rank (Overlord 3, no next step). */
export const TOP_RANK: RankStatus = {
  ...SILVER_2_RANK,
  points: 6400,
  index: 23,
  tier: 'Chúa Tể',
  tierIndex: 7,
  division: 3,
  label: 'Chúa Tể 3',
  pointsIntoRank: 400,
  step: null,
  pointsToNext: null,
  nextLabel: null,
  isMax: true,
};
