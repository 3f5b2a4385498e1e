import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from './i18n';
import { ToastStore } from './toasts.svelte';
import type { AwardOutcome, RankStatus } from '../lib/types';
import { SILVER_2_RANK } from './rank.fixtures';
import {
  DEMOTION_TOAST_MS,
  LOSS_TOAST_MS,
  RankStore,
  SEASON_CHECK_MS,
  SEASON_STARTED_TOAST_MS,
  SEASON_WARNING_TOAST_MS,
  type RankTimers,
} from './rankStore.svelte';

const BRONZE_1: RankStatus = {
  ...SILVER_2_RANK,
  points: 40,
  index: 0,
  tier: 'Đồng',
  tierIndex: 0,
  division: 1,
  label: 'Đồng 1',
  pointsIntoRank: 40,
  step: 60,
  pointsToNext: 20,
  nextLabel: 'Đồng 2',
};

function setup(
  status: RankStatus | Error = SILVER_2_RANK,
  settings: Record<string, string> | Error = {},
  now = () => Date.now(),
  timers?: RankTimers,
) {
  const stored: Record<string, string> = settings instanceof Error ? {} : { ...settings };
  const api = {
    rankStatus: vi.fn(() => (status instanceof Error ? Promise.reject(status.message) : Promise.resolve(status))),
    settingsGetAll: vi.fn(() => (settings instanceof Error ? Promise.reject(settings.message) : Promise.resolve({ ...stored }))),
    settingsSet: vi.fn(async (key: string, value: string) => {
      stored[key] = value;
      return null;
    }),
  };
  const toasts = new ToastStore();
  const push = vi.spyOn(toasts, 'push');
  const store = new RankStore(api, toasts, now, timers);
  const shown = () => push.mock.calls.map(([message, kind, ms]) => [message, kind ?? 'info', ms]);
  return { store, api, stored, toasts, shown };
}

function outcome(o: Partial<AwardOutcome>): AwardOutcome {
  return { points: 0, milestones: [], revoked: [], rank: SILVER_2_RANK, promotedFrom: null, demotedFrom: null, ...o };
}

beforeEach(() => {
  i18n.locale = 'vi';
});

afterEach(() => {
  vi.useRealTimers();
});

describe('applyReward', () => {
  it.each([
    ['a gain of two marks', outcome({ points: 50, milestones: [20, 40] }), [['+50 điểm · đạt mốc 20%, 40% · Bạc 2', 'success', 3200]]],
    ['the completion mark', outcome({ points: 65, milestones: [20, 40, 100] }), [['+65 điểm · đạt mốc 20%, 40%, hoàn thành · Bạc 2', 'success', 3200]]],
    ['a re-priced mark at 0 points', outcome({ points: 0, milestones: [60] }), [['0 điểm · đạt mốc 60% · Bạc 2', 'success', 3200]]],
    ['a loss', outcome({ points: -25, revoked: [60] }), [['-25 điểm · rút mốc 60% · Bạc 2', 'error', LOSS_TOAST_MS]]],
    [
      'a demotion',
      outcome({ points: -30, revoked: [40], rank: BRONZE_1, demotedFrom: 'Đồng 2' }),
      [
        ['-30 điểm · rút mốc 40% · Đồng 1', 'error', LOSS_TOAST_MS],
        ['Tụt hạng: Đồng 2 → Đồng 1', 'error', DEMOTION_TOAST_MS],
      ],
    ],
  ])('%s', (_name, reward, toasts) => {
    const s = setup();
    s.store.applyReward(reward);
    expect(s.shown()).toEqual(toasts);
    expect(s.store.info).toEqual(reward.rank);
    expect(s.store.promotion).toBeNull();
  });

  it('a promotion waits for its dialog beside the toast', () => {
    const s = setup();
    s.store.applyReward(outcome({ points: 35, milestones: [20], promotedFrom: 'Bạc 1' }));
    expect(s.store.promotion).toEqual({ from: 'Bạc 1', rank: SILVER_2_RANK });
    expect(s.shown()).toEqual([['+35 điểm · đạt mốc 20% · Bạc 2', 'success', 3200]]);
    s.store.dismissPromotion();
    expect(s.store.promotion).toBeNull();
  });

  it('shows the demoted rank in the interface language', () => {
    i18n.locale = 'en';
    const s = setup();
    s.store.applyReward(outcome({ points: -20, rank: BRONZE_1, demotedFrom: 'Bạch Kim 2' }));
    expect(s.shown()[1]).toEqual(['Demoted: Platinum 2 → Bronze 1', 'error', DEMOTION_TOAST_MS]);
  });

  it.each([null, undefined])('%s changes nothing', (reward) => {
    const s = setup();
    s.store.info = BRONZE_1;
    s.store.applyReward(reward);
    expect(s.store.info).toEqual(BRONZE_1);
    expect(s.toasts.items).toEqual([]);
  });

  it('is usable unbound, as the screens hand it on', () => {
    const s = setup();
    const apply = s.store.applyReward;
    apply(outcome({ points: 5 }));
    expect(s.store.info).toEqual(SILVER_2_RANK);
  });
});

describe('refresh', () => {
  it('keeps the last rank when the read fails', async () => {
    const s = setup(new Error('locked'));
    s.store.info = BRONZE_1;
    await s.store.refresh();
    expect(s.store.info).toEqual(BRONZE_1);
  });
});

describe('season notices', () => {
  // the back end's end of the first quarter: the first moment of April
  const ending = { ...SILVER_2_RANK, endingSoon: true, daysLeft: 3, seasonEnd: new Date(2025, 3, 1).getTime() };

  it('names the new season with the current rank and remembers the season', async () => {
    const s = setup({ ...SILVER_2_RANK, season: 202502, seasonLabel: 'Q2/2025' }, { lastSeason: '202501' });
    await s.store.showSeasonNotices();
    expect(s.shown()).toEqual([
      ['Mùa giải 2025 · kỳ 2 (T4–T6) bắt đầu: thứ hạng về Bạc 2. Mùa trước vẫn xem lại được trong dialog thứ hạng.', 'info', SEASON_STARTED_TOAST_MS],
    ]);
    expect(s.stored.lastSeason).toBe('202502');
    await s.store.showSeasonNotices();
    expect(s.shown()).toHaveLength(1);
  });

  it.each([
    ['missing', {}],
    ['not a number', { lastSeason: 'abc' }],
  ])('with lastSeason %s writes it without a toast', async (_name, settings) => {
    const s = setup(SILVER_2_RANK, settings);
    await s.store.showSeasonNotices();
    expect(s.shown()).toEqual([]);
    expect(s.stored.lastSeason).toBe('202501');
  });

  it('warns once per local day, whatever the language, and again the next day', async () => {
    let now = new Date(2025, 2, 28, 9).getTime();
    const s = setup(ending, { lastSeason: '202501' }, () => now);
    await s.store.showSeasonNotices();
    expect(s.shown()).toEqual([
      [
        `Mùa giải 2025 · kỳ 1 (T1–T3) kết thúc sau 3 ngày (31/03/2025). Hiện tại: Bạc 2 · 140 điểm, còn 40 điểm để lên Bạc 3. Hết mùa, thứ hạng về Đồng 1.`,
        'info',
        SEASON_WARNING_TOAST_MS,
      ],
    ]);
    expect(s.stored.lastSeasonWarn).toBe('202501:2025-03-28');
    i18n.locale = 'en';
    now = new Date(2025, 2, 28, 22).getTime();
    await s.store.showSeasonNotices();
    expect(s.shown()).toHaveLength(1);
    now = new Date(2025, 2, 29, 0, 5).getTime();
    await s.store.showSeasonNotices();
    expect(s.shown()).toHaveLength(2);
    expect(s.shown()[1][0]).toMatch(/^Season 2025 · part 1 \(months 1–3\) ends in 3 days \(03\/31\/2025\)\. Current: Silver 2 · 140 points, 40 points to Silver 3\. At season end, rank resets to Bronze 1\.$/);
    expect(s.stored.lastSeasonWarn).toBe('202501:2025-03-29');
  });

  it('says today on the last day and leaves the gap out at the top rank', async () => {
    const top = { ...ending, daysLeft: 0, index: 23, tierIndex: 7, division: 3, label: 'Chúa Tể 3', nextLabel: null, pointsToNext: null, step: null };
    const s = setup(top, { lastSeason: '202501' });
    await s.store.showSeasonNotices();
    expect(s.shown()[0][0]).toMatch(/kết thúc hôm nay \(31\/03\/2025\)\. Hiện tại: Chúa Tể 3 · 140 điểm\. Hết mùa, thứ hạng về Đồng 1\.$/);
  });

  it('stops without a rank and swallows failed reads and writes', async () => {
    const none = setup(new Error('locked'));
    await none.store.showSeasonNotices();
    expect(none.api.settingsGetAll).not.toHaveBeenCalled();
    const unread = setup(ending, new Error('x'));
    await expect(unread.store.showSeasonNotices()).resolves.toBeUndefined();
    expect(unread.shown()).toEqual([]);
    const unwritten = setup(ending, { lastSeason: '202412' });
    unwritten.api.settingsSet.mockRejectedValue('disk full');
    await expect(unwritten.store.showSeasonNotices()).resolves.toBeUndefined();
    expect(unwritten.shown()).toHaveLength(1);
  });
});

describe('a change of season length', () => {
  // 3 → 6 months on 28 May 2026: the current season 202602 becomes 202601.
  const recut: RankStatus = { ...SILVER_2_RANK, season: 202601, seasonMonths: 6 };

  it('remembers the re-cut season, so the next pass shows no "season started"', async () => {
    const s = setup(recut, { lastSeason: '202602' });
    await s.store.seasonLengthChanged(recut);
    expect(s.store.info).toEqual(recut);
    expect(s.stored.lastSeason).toBe('202601');
    await s.store.showSeasonNotices();
    expect(s.shown()).toEqual([]);
  });

  it('a failed write is swallowed and the rank still shows', async () => {
    const s = setup(recut, { lastSeason: '202602' });
    s.api.settingsSet.mockRejectedValue('locked');
    await expect(s.store.seasonLengthChanged(recut)).resolves.toBeUndefined();
    expect(s.store.info).toEqual(recut);
  });
});

describe('the end of a season while the window stays open', () => {
  const start = new Date(2026, 5, 30, 22, 30).getTime();
  const end = new Date(2026, 6, 1).getTime();
  const last: RankStatus = { ...SILVER_2_RANK, season: 202602, points: 50, seasonEnd: end, daysLeft: 0, endingSoon: true };
  const next: RankStatus = { ...BRONZE_1, season: 202603, points: 0, pointsIntoRank: 0, pointsToNext: 60, seasonEnd: new Date(2026, 9, 1).getTime() };

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(start);
  });

  it('reads the rank again at the end, not before', async () => {
    const s = setup(next, {}, () => Date.now(), undefined);
    s.store.info = last;
    await vi.advanceTimersByTimeAsync(end - start - 1);
    expect(s.api.rankStatus).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SEASON_CHECK_MS);
    expect(s.api.rankStatus).toHaveBeenCalledTimes(1);
    expect(s.store.info).toEqual(next);
    // The new season's end is watched in turn; nothing more is read meanwhile.
    await vi.advanceTimersByTimeAsync(10 * SEASON_CHECK_MS);
    expect(s.api.rankStatus).toHaveBeenCalledTimes(1);
  });

  it('after a sleep past the end, within one check of waking', async () => {
    const s = setup(next);
    s.store.info = last;
    // The machine sleeps: the wall clock jumps, the timers did not run meanwhile.
    vi.setSystemTime(end + 5 * 3_600_000);
    await vi.advanceTimersByTimeAsync(SEASON_CHECK_MS);
    expect(s.api.rankStatus).toHaveBeenCalledTimes(1);
    expect(s.store.info?.points).toBe(0);
  });

  it('a failed read (locked) keeps the rank and tries again a check later, not at once', async () => {
    const s = setup(new Error('locked'));
    s.store.info = last;
    await vi.advanceTimersByTimeAsync(end - start);
    expect(s.api.rankStatus).toHaveBeenCalledTimes(1);
    expect(s.store.info).toEqual(last);
    await vi.advanceTimersByTimeAsync(SEASON_CHECK_MS - 1);
    expect(s.api.rankStatus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.api.rankStatus).toHaveBeenCalledTimes(2);
  });

  it('a new rank replaces the timer of the old one', async () => {
    const s = setup(next);
    s.store.info = last;
    s.store.info = { ...last, seasonEnd: null };
    await vi.advanceTimersByTimeAsync(end - start + 2 * SEASON_CHECK_MS);
    expect(s.api.rankStatus).not.toHaveBeenCalled();
  });
});
