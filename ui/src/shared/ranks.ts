// The page's copy of the rank ladder (tiers, colours, badge images,
// thresholds) and the scoring numbers the screens display. The back end alone
// computes rewards; these only explain them.

export interface RankTier {
  /** The back end's Vietnamese tier name, as it begins every rank label. */
  name: string;
  /** Names the badge files. */
  slug: string;
  color: string;
  key: string;
}

export const RankTiers: readonly RankTier[] = [
  { name: 'Đồng', slug: 'dong', color: '#b0743f', key: 'rank.tier.0' },
  { name: 'Bạc', slug: 'bac', color: '#9aa7b8', key: 'rank.tier.1' },
  { name: 'Vàng', slug: 'vang', color: '#e0a91b', key: 'rank.tier.2' },
  { name: 'Bạch Kim', slug: 'bach-kim', color: '#3fd0c9', key: 'rank.tier.3' },
  { name: 'Kim Cương', slug: 'kim-cuong', color: '#5cb3ff', key: 'rank.tier.4' },
  { name: 'Cao Thủ', slug: 'cao-thu', color: '#a78bfa', key: 'rank.tier.5' },
  { name: 'Chiến Thần', slug: 'chien-than', color: '#f472b6', key: 'rank.tier.6' },
  { name: 'Chúa Tể', slug: 'chua-te', color: '#ff7a59', key: 'rank.tier.7' },
];

export const TierColors: readonly string[] = RankTiers.map((t) => t.color);

export const RANK_COUNT = 24;

function clampInt(value: number, lo: number, hi: number): number {
  const n = Number.isFinite(value) ? Math.trunc(value) : lo;
  return Math.min(hi, Math.max(lo, n));
}

export function clampTier(tierIndex: number): number {
  return clampInt(tierIndex, 0, 7);
}

export function clampDivision(division: number): number {
  return clampInt(division, 1, 3);
}

export function tierColor(tierIndex: number): string {
  return TierColors[clampTier(tierIndex)];
}

/** The tier's colour as text: its ink for the current theme, which the appearance store sets on the root. */
export function tierInk(tierIndex: number): string {
  return `var(--tier-ink-${clampTier(tierIndex)}, ${tierColor(tierIndex)})`;
}

export const RANK_BADGE_DIR = '/rank-badges/';

/** "/rank-badges/{slug}-{division}.png" of a tier and division, both clamped. */
export function badgePath(tierIndex: number, division: number): string {
  return `${RANK_BADGE_DIR}${RankTiers[clampTier(tierIndex)].slug}-${clampDivision(division)}.png`;
}

/** Every badge file name, in ladder order. */
export const BadgeFiles: readonly string[] = RankTiers.flatMap((t) => [1, 2, 3].map((d) => `${t.slug}-${d}.png`));

/** Tier and division of a back-end label ("Bạch Kim 2"); the first tier when no name begins it. */
export function rankOfLabel(label: string): { tierIndex: number; division: number } {
  const found = RankTiers.findIndex((t) => label.startsWith(`${t.name} `));
  const last = label.slice(-1);
  return { tierIndex: found < 0 ? 0 : found, division: last === '1' || last === '2' || last === '3' ? Number(last) : 1 };
}

export interface RankStep {
  index: number;
  tierIndex: number;
  division: number;
  label: string;
  threshold: number;
  step: number | null;
}

function buildLadder(): RankStep[] {
  const ladder: RankStep[] = [];
  let threshold = 0;
  for (let index = 0; index < RANK_COUNT; index++) {
    const tierIndex = Math.floor(index / 3);
    const division = (index % 3) + 1;
    const step = index === RANK_COUNT - 1 ? null : 60 * (tierIndex + 1);
    ladder.push({ index, tierIndex, division, label: `${RankTiers[tierIndex].name} ${division}`, threshold, step });
    threshold += step ?? 0;
  }
  return ladder;
}

export const RankLadder: readonly RankStep[] = buildLadder();

/** The ladder entry of an index, truncated and clamped to 0..23. */
export function rankAt(index: number): RankStep {
  return RankLadder[clampInt(index, 0, RANK_COUNT - 1)];
}

export const milestoneMarks: readonly number[] = [20, 40, 60, 80, 100];
export const taskAwardPoints = 5;

/** Base points of one mark; any priority outside 1..3 counts 12, as the back end awards it. */
export function milestoneBasePoints(priority: number | null | undefined): number {
  if (priority === 1) return 30;
  if (priority === 2) return 20;
  return 12;
}

/** The points a mark earns: the base, doubled for 100, plus the task bonus. */
export function milestonePoints(priority: number | null | undefined, mark: number): number {
  const base = milestoneBasePoints(priority);
  return (mark === 100 ? base * 2 : base) + taskAwardPoints;
}
