// The goals panel and the rank dialog over a mocked command layer.
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { flushSync } from 'svelte';

type Fn = (...args: never[]) => unknown;
const h = vi.hoisted(() => ({ api: {} as Record<string, Mock<Fn>> }));

vi.mock('../lib/commands', async () => ({
  CommandApi: (await import('../shared/testCommandApi')).commandApiProxy(() => h.api),
}));

import { i18n } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import type { Goal, SeasonDetail, SeasonSummary } from '../lib/types';
import GoalsPanel from './GoalsPanel.svelte';
import RankDialog from './RankDialog.svelte';
import { SILVER_2_RANK, TOP_RANK as TOP } from '../shared/rank.fixtures';
import { rankStore } from '../shared/rankStore.svelte';
import { settle } from '../shared/testControls';
import { all, q, show, text, unshow } from '../shared/testDom';
import { backEndRanks, missingTable } from '../shared/testRankTable';

beforeEach(() => {
  i18n.locale = 'en';
  h.api = {};
  toasts.items.splice(0);
});

afterEach(unshow);

function goal(kind: string, target: number, current: number): Goal {
  const start = new Date(2025, 0, 6).getTime();
  return { id: kind, kind, targetPoints: target, currentPoints: current, periodStart: start, periodEnd: new Date(2025, 0, 13).getTime(), achieved: current >= target, createdAt: 1, updatedAt: 1 };
}

describe('GoalsPanel', () => {
  beforeEach(() => {
    h.api.goalsList = vi.fn(async () => [] as Goal[]);
    h.api.achievementsList = vi.fn(async () => [
      { id: 'first_project', unlockedAt: new Date(2025, 0, 2).getTime(), progress: 1, target: 1 },
      { id: 'notes_10', unlockedAt: null, progress: 3, target: 10 },
    ]);
    h.api.goalUpsert = vi.fn(async () => goal('week', 3, 0));
    h.api.goalDelete = vi.fn(async () => null);
  });

  const setField = (kind: string, value: string) => {
    const input = q<HTMLInputElement>(`[data-goal-input=${kind}]`)!;
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };

  it('without goals shows both forms with 100 and 500 and Add, and the achievement cards', async () => {
    show(GoalsPanel, {});
    await settle();
    expect(q<HTMLInputElement>('[data-goal-input=week]')!.value).toBe('100');
    expect(q<HTMLInputElement>('[data-goal-input=month]')!.value).toBe('500');
    expect(all('[data-goal-save]').map((b) => b.textContent)).toEqual(['Add', 'Add']);
    expect(all('[data-goal-progress]')).toHaveLength(0);
    expect(text('[data-achievement=first_project]')).toMatch(/^★ First step .* 1\/1 · Unlocked /);
    // a locked one says so by its lock, named for assistive technology
    expect(q('[data-achievement=notes_10] .medal')!.getAttribute('aria-label')).toBe('Locked');
    expect(q('[data-achievement=notes_10] .medal svg')).not.toBeNull();
    expect(q('[data-achievement=notes_10]')!.classList.contains('unlocked')).toBe(false);
  });

  it.each(['', '0', '-3'])('refuses %j without sending it', async (value) => {
    show(GoalsPanel, {});
    await settle();
    setField('week', value);
    q<HTMLButtonElement>('[data-goal-save=week]')!.click();
    await settle();
    expect(h.api.goalUpsert).not.toHaveBeenCalled();
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'Goal must be greater than 0']]);
  });

  it.each([
    ['2.6', 3],
    ['0.5', 1],
  ])('sends %s as %i and reloads', async (value, sent) => {
    show(GoalsPanel, {});
    await settle();
    setField('week', value);
    q<HTMLButtonElement>('[data-goal-save=week]')!.click();
    await settle();
    expect(h.api.goalUpsert).toHaveBeenCalledWith('week', sent);
    expect(h.api.goalsList).toHaveBeenCalledTimes(2);
    expect(toasts.items.map((t) => t.message)).toEqual(['Goal saved']);
  });

  it('shows its own text when the back end refuses a target', async () => {
    h.api.goalUpsert = vi.fn(() => Promise.reject('Lỗi cơ sở dữ liệu: disk I/O error'));
    show(GoalsPanel, {});
    await settle();
    setField('month', '2000');
    q<HTMLButtonElement>('[data-goal-save=month]')!.click();
    await settle();
    expect(h.api.goalUpsert).toHaveBeenCalledWith('month', 2000);
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'Could not save goal']]);
    expect(h.api.goalsList).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['1000000', 1_000_000],
    ['1000000.4', 1_000_000],
  ])('sends %s, the largest target, as %i', async (value, sent) => {
    show(GoalsPanel, {});
    await settle();
    setField('week', value);
    q<HTMLButtonElement>('[data-goal-save=week]')!.click();
    await settle();
    expect(h.api.goalUpsert).toHaveBeenCalledWith('week', sent);
  });

  it.each(['1000000.5', '2000000', '99999999999'])('refuses %s past the largest target with the range', async (value) => {
    show(GoalsPanel, {});
    await settle();
    setField('month', value);
    q<HTMLButtonElement>('[data-goal-save=month]')!.click();
    await settle();
    expect(h.api.goalUpsert).not.toHaveBeenCalled();
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'Goal must be from 1 to 1,000,000 points']]);
    expect(q<HTMLInputElement>('[data-goal-input=month]')!.max).toBe('1000000');
  });

  it('an achieved week goal shows a full bar, its progress, Monday to Sunday and the mark', async () => {
    h.api.goalsList = vi.fn(async () => [goal('week', 100, 250)]);
    show(GoalsPanel, {});
    await settle();
    expect(text('[data-goal=week] [data-goal-progress]')).toBe('250/100 points');
    expect(q<HTMLElement>('[data-goal=week] .goal-fill')!.style.width).toBe('100%');
    expect(q('[data-goal-achieved]')).not.toBeNull();
    const fmt = new Intl.DateTimeFormat('en', { year: 'numeric', month: '2-digit', day: '2-digit' });
    expect(text('[data-goal=week] [data-goal-period]')).toBe(`${fmt.format(new Date(2025, 0, 6))} – ${fmt.format(new Date(2025, 0, 12))}`);
    expect(text('[data-goal-save=week]')).toBe('Save');
  });

  it('after removing the month goal keeps its target in the form', async () => {
    h.api.goalsList = vi.fn(async () => [goal('month', 800, 10)]);
    show(GoalsPanel, {});
    await settle();
    expect(q<HTMLInputElement>('[data-goal-input=month]')!.value).toBe('800');
    h.api.goalsList = vi.fn(async () => [] as Goal[]);
    q<HTMLButtonElement>('[data-goal-delete=month]')!.click();
    await settle();
    expect(h.api.goalDelete).toHaveBeenCalledWith('month');
    expect(q('[data-goal-delete=month]')).toBeNull();
    expect(q<HTMLInputElement>('[data-goal-input=month]')!.value).toBe('800');
    expect(text('[data-goal-save=month]')).toBe('Add');
  });
});

describe('RankDialog', () => {
  const summary = (season: number, isCurrent: boolean): SeasonSummary => ({
    season,
    seasonLabel: `S${season}`,
    points: 10,
    awards: 1,
    projects: 1,
    label: 'Bạc 2',
    isCurrent,
  });
  const detail = (season: number): SeasonDetail => ({ summary: summary(season, false), projects: [] });

  beforeEach(() => {
    rankStore.info = SILVER_2_RANK;
    h.api.awardsRecent = vi.fn(async () => [
      { id: 'a', projectId: 'p', projectName: '', kind: 'task', label: '', milestone: null, points: 5, season: 202501, awardedAt: 1 },
      { id: 'b', projectId: 'p', projectName: '', kind: 'milestone', label: '', milestone: 40, points: 25, season: 202501, awardedAt: 1 },
    ]);
    h.api.rankStreak = vi.fn(async () => ({ current: 2, longest: 5, todayActive: true }));
    h.api.rankSeasons = vi.fn(async () => [summary(202501, false), summary(202502, true)]);
    h.api.rankSeasonDetail = vi.fn(async (season: number) => detail(season));
  });

  it('loads once, shows the roadmap of 24 ranks and names what has no name', async () => {
    show(RankDialog, { onclose: vi.fn() });
    await settle();
    expect(h.api.awardsRecent).toHaveBeenCalledWith(12);
    expect(all('[data-roadmap] [data-node]')).toHaveLength(24);
    expect(all('[aria-current=step]').map((n) => n.dataset.node)).toEqual(['4']);
    expect(all('.passed')).toHaveLength(4);
    expect(text('[data-unlocked]')).toBe('5 levels/24');
    expect(text('[data-remaining]')).toBe('19 levels');
    expect(text('[data-streak]')).toBe('2-day streak · Record 5 days');
    const rows = all('.award-row').map((r) => r.textContent!.replace(/\s+/g, ' ').trim());
    expect(rows[0]).toMatch(/^✓ Tasks \/ milestones · Deleted project .* \+5$/);
    expect(rows[1]).toMatch(/^40% Deleted project .* \+25$/);
    q<HTMLButtonElement>('[data-rank-tab=scoring]')!.click();
    q<HTMLButtonElement>('[data-rank-tab=overview]')!.click();
    await settle();
    expect(h.api.awardsRecent).toHaveBeenCalledTimes(1);
    expect(h.api.rankSeasonDetail).toHaveBeenCalledWith(202502);
  });

  it('at the top rank has 24 unlocked and none remaining', async () => {
    rankStore.info = TOP;
    show(RankDialog, { onclose: vi.fn() });
    await settle();
    expect([text('[data-unlocked]'), text('[data-remaining]')]).toEqual(['24 levels/24', '0 levels']);
  });

  it('drops the answer of an older season request', async () => {
    const pending: Record<number, (d: SeasonDetail) => void> = {};
    h.api.rankSeasonDetail = vi.fn((season: number) => new Promise<SeasonDetail>((resolve) => (pending[season] = resolve)));
    show(RankDialog, { onclose: vi.fn() });
    await settle();
    q<HTMLButtonElement>('[data-rank-tab=seasons]')!.click();
    flushSync();
    q<HTMLButtonElement>('[data-season="202501"]')!.click();
    await settle();
    pending[202501](detail(202501));
    await settle();
    expect(text('[data-season-detail] .detail-title')).toContain('2025 · part 1 (months 1–3)');
    q<HTMLButtonElement>('[data-season="202502"]')!.click();
    flushSync();
    expect(text('[data-season-detail]')).toBe('Loading...');
    const first = pending[202501];
    h.api.rankSeasonDetail.mockClear();
    pending[202502](detail(202502));
    first(detail(202501));
    await settle();
    expect(text('[data-season-detail] .detail-title')).toContain('2025 · part 2 (months 4–6)');
  });

  it.skipIf(missingTable !== null)('shows the scoring table with the back end numbers', async () => {
    show(RankDialog, { onclose: vi.fn() });
    await settle();
    q<HTMLButtonElement>('[data-rank-tab=scoring]')!.click();
    flushSync();
    // Per priority 1 to 3: a mark, the completion, and all marks together.
    const expected = [1, 2, 3].map((p) => {
      const points = backEndRanks().milestonePoints.find((r) => r.priority === p)!.points;
      return [points[0], points[points.length - 1], points.reduce((a, b) => a + b)].map(String);
    });
    expect(all('.scoring tbody tr').map((r) => [...r.querySelectorAll('td')].slice(1).map((c) => c.textContent))).toEqual(expected);
  });
});
