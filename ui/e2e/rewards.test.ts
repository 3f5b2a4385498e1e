// Rewards in the real window: a project's milestones move the chip and show the
// toast, a crossed threshold opens the promotion dialog, the rank dialog lays out
// the 24 ranks, and a weekly goal survives a reload. Screenshots of the roadmap
// and the promotion dialog go to ORVANE_E2E_SHOTS when it names a folder.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { toastsSeen, waitForCount, located, gone, countOf, eventually, invokeOk, startApp, waitForDialog, type App, saveShot, reloadWith } from './harness';

let app: App;

beforeAll(async () => {
  app = await startApp();
  await located(app.driver, By.css('[data-rank-chip]'), 20_000);
});

afterAll(async () => {
  await app?.stop();
});

const invoke = (cmd: string, args: Record<string, unknown> = {}) => invokeOk(app.driver, cmd, args);

type Reward = { points: number; rank: { points: number; index: number; label: string }; promotedFrom: string | null } | null;

/** Runs a command from the page and hands its reward to the rank store, as the project screens do. */
async function rewardFrom(cmd: string, args: Record<string, unknown>): Promise<Reward> {
  const answer = (await invoke(cmd, args)) as { reward: Reward };
  await app.driver.executeScript('window.__orvaneRank.applyReward(arguments[0])', answer.reward);
  return answer.reward;
}

const text = (css: string) => app.driver.executeScript<string>(`return document.querySelector(arguments[0])?.textContent ?? ''`, css);
const toasts = () => app.driver.executeScript<string[]>(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent.trim())`);

const shot = (name: string) => saveShot(app.driver, name);

const restartWith = (settings: Record<string, string>) => reloadWith(app.driver, settings, By.css('[data-rank-chip]'));

async function openRankDialog(tab?: string): Promise<void> {
  await app.driver.executeScript(`document.querySelector('[data-rank-chip]').click()`);
  await located(app.driver, By.css('[data-rank-dialog]'), 10_000);
  await waitForDialog(app.driver);
  if (tab) await app.driver.executeScript(`document.querySelector('[data-rank-tab=${tab}]').click()`);
}

async function closeDialogs(): Promise<void> {
  const { driver } = app;
  await driver.executeScript(`document.querySelectorAll('[role=dialog] .footer .btn').forEach((b) => b.click())`);
  await gone(driver, By.css('[role=dialog]'), 10_000);
}

describe('rewards', () => {
  let projectId = '';

  it('a project reaching 40 % shows the reward toast and moves the chip', async () => {
    await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
    expect(await text('[data-chip-count]')).toBe('0 điểm');
    const created = (await invoke('project_create', { input: { name: 'Ladder', priority: 3 } })) as { project: { id: string } };
    projectId = created.project.id;
    const reward = await rewardFrom('project_set_progress', { id: projectId, progress: 40 });
    expect(reward?.points).toBe(34);
    expect(reward?.promotedFrom).toBeNull();
    const seen = await eventually(toasts, (list) => list.some((t) => t.startsWith('+34 điểm')));
    expect(seen).toContain('+34 điểm · đạt mốc 20%, 40% · Đồng 1');
    expect(await eventually(() => text('[data-chip-count]'), (t) => t === '34 điểm')).toBe('34 điểm');
    expect(await countOf(app.driver, By.css('[data-promotion]'))).toBe(0);
  });

  it('crossing a threshold opens the promotion dialog', async () => {
    const reward = await rewardFrom('project_set_progress', { id: projectId, progress: 100 });
    expect(reward?.points).toBe(63);
    expect(reward?.promotedFrom).toBe('Đồng 1');
    await located(app.driver, By.css('[data-promotion]'), 10_000);
    await waitForDialog(app.driver);
    expect(await text('[data-promotion-to]')).toBe('Đồng 2');
    expect(await text('[data-chip-count]')).toBe('97 điểm');
    await shot('promotion-dark-vi');
    await app.driver.executeScript(`document.querySelector('[data-action=promotion-continue]').click()`);
    await gone(app.driver, By.css('[data-promotion]'), 10_000);
  });

  it('the rank dialog lays out 24 ranks with the current one marked and centred', async () => {
    await openRankDialog();
    const nodes = await app.driver.executeScript<{ n: number; current: string[]; passed: number; locked: number }>(`
      const all = [...document.querySelectorAll('[data-roadmap] [data-node]')];
      return {
        n: all.length,
        current: all.filter((e) => e.getAttribute('aria-current') === 'step').map((e) => e.dataset.node + ' ' + e.className),
        passed: all.filter((e) => e.classList.contains('passed')).length,
        locked: all.filter((e) => e.classList.contains('locked')).length,
      };`);
    expect(nodes.n).toBe(24);
    expect(nodes.current).toHaveLength(1);
    expect(nodes.current[0]).toMatch(/^1 .*current/);
    expect([nodes.passed, nodes.locked]).toEqual([1, 22]);
    expect(await text('[data-unlocked]')).toBe('2 cấp/24');
    expect(await text('[data-recent]')).toContain('Ladder');
    await shot('roadmap-dark-vi');
    // one height for every tab: switching does not move the dialog's edges
    const heights: number[] = [];
    for (const tab of ['overview', 'goals', 'seasons', 'scoring']) {
      await app.driver.executeScript(`document.querySelector('[data-rank-tab=${tab}]').click()`);
      heights.push(
        await app.driver.executeScript<number>(`return Math.round(document.querySelector('[role=dialog]').getBoundingClientRect().height)`),
      );
    }
    expect(new Set(heights).size, `heights ${heights}`).toBe(1);
    await closeDialogs();
  });

  it('a weekly goal is saved and still there after a reload', async () => {
    await openRankDialog('goals');
    await located(app.driver, By.css('[data-goal-input=week]'), 10_000);
    await app.driver.executeScript(`
      const input = document.querySelector('[data-goal-input=week]');
      input.value = '150';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('[data-goal-save=week]').click();`);
    expect(await eventually(() => text('[data-goal=week] [data-goal-progress]'), (t) => t !== '')).toBe('97/150 điểm');
    // the toast, which may wait behind the dialog until it closes
    expect(await toastsSeen(app.driver, (list) => list.includes('Đã lưu mục tiêu'))).toContain('Đã lưu mục tiêu');
    await restartWith({});
    await openRankDialog('goals');
    const value = await eventually(
      () => app.driver.executeScript<string>(`return document.querySelector('[data-goal-input=week]')?.value ?? ''`),
      (v) => v === '150',
    );
    expect(value).toBe('150');
    expect(await text('[data-goal-save=week]')).toBe('Lưu');
    expect(await text('[data-goal=month] [data-goal-save=month]')).toBe('Thêm');
    await closeDialogs();
  });

  it('a change of season length asks first, naming what happens to past seasons, and starts no false season', async () => {
    const { driver } = app;
    const before = await driver.executeScript<number>('return window.__orvaneRank.info.seasonMonths');
    const months = before === 3 ? 6 : 3;
    await driver.executeScript(`document.querySelector('[data-action=settings]').click()`);
    await located(driver, By.css('[data-rank-box]'), 10_000);
    await waitForDialog(driver);
    expect(await text('[data-section=rank]')).toContain('mỗi mốc dự án chỉ tính một lần trong một mùa');
    expect(await text('[data-section=rank]')).not.toContain('không mất dữ liệu');
    const confirmation = () =>
      driver.executeScript<string>(
        `return [...document.querySelectorAll('[role=dialog]')].find((d) => d.textContent.includes('Đổi độ dài mùa giải?'))?.textContent ?? ''`,
      );
    const pressInConfirmation = (label: string) =>
      driver.executeScript(
        `const d = [...document.querySelectorAll('[role=dialog]')].find((d) => d.textContent.includes('Đổi độ dài mùa giải?'));
         [...d.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]).click();`,
        label,
      );
    // Cancelled: nothing changes.
    await driver.executeScript(`document.querySelector('[data-months="${months}"]').click()`);
    expect(await eventually(confirmation, (t) => t !== '')).toContain(`Mùa giải sẽ dài ${months} tháng. Các mùa đã qua được chia lại`);
    await waitForDialog(driver);
    await shot(`season-confirm-dark-vi`);
    await pressInConfirmation('Hủy');
    await eventually(confirmation, (t) => t === '');
    expect(((await invoke('rank_status')) as { seasonMonths: number }).seasonMonths).toBe(before);
    // Confirmed: changed, and the re-cut season is the one remembered.
    await driver.executeScript(`document.querySelector('[data-months="${months}"]').click()`);
    await eventually(confirmation, (t) => t !== '');
    await waitForDialog(driver);
    await pressInConfirmation('Đổi độ dài');
    expect(await eventually(() => driver.executeScript<number>('return window.__orvaneRank.info.seasonMonths'), (m) => m === months)).toBe(months);
    const season = ((await invoke('rank_status')) as { season: number }).season;
    const stored = () => invoke('settings_get_all') as Promise<Record<string, string>>;
    expect(await eventually(async () => (await stored()).lastSeason, (v) => v === String(season))).toBe(String(season));
    await closeDialogs();
    // A reload shows no "season started" notice for the change.
    await restartWith({});
    // A notice pass of our own over what the reload found: a wrong last season makes it show the
    // notice itself, unless the page's own pass, which shows the notice before it puts that right, came first.
    await driver.executeAsyncScript('window.__orvaneRank.showSeasonNotices().then(arguments[arguments.length - 1])');
    expect((await toasts()).filter((t) => t.includes('bắt đầu'))).toEqual([]);
    expect((await stored()).lastSeason).toBe(String(season));
  });

  it.each([
    ['light', 'ja'],
    ['dark', 'th'],
    ['light', 'vi'],
  ])('at size 28 in the %s theme and %s the promotion and the centred roadmap stay inside the window', async (theme, language) => {
    await restartWith({ theme, language, fontSize: '28' });
    await shot(`topbar-${theme}-${language}-28`);
    // A mid-ladder rank as a reward would bring it: Platinum 2, reached from Platinum 1.
    await app.driver.executeScript(`
      const store = window.__orvaneRank;
      const rank = { ...store.info, index: 10, tier: 'Bạch Kim', tierIndex: 3, division: 2, label: 'Bạch Kim 2', points: 1400,
        pointsIntoRank: 80, step: 240, pointsToNext: 160, nextLabel: 'Bạch Kim 3', isMax: false };
      store.applyReward({ points: 45, milestones: [100], revoked: [], rank, promotedFrom: 'Bạch Kim 1', demotedFrom: null });`);
    await located(app.driver, By.css('[data-promotion]'), 10_000);
    await waitForDialog(app.driver);
    const inside = await app.driver.executeScript<boolean>(`
      const r = document.querySelector('[role=dialog]').getBoundingClientRect();
      return r.left >= 0 && r.right <= window.innerWidth + 1 && r.top >= 0;`);
    expect(inside).toBe(true);
    // The two-word tiers stay whole on one line, and the points left to the next rank show once.
    const way = await app.driver.executeScript<{ tops: number[]; summary: string; line: string }>(`
      const names = [...document.querySelectorAll('[data-promotion] [data-rank-line] .steps .name')];
      return {
        tops: names.map((n) => Math.round(n.getBoundingClientRect().top)),
        summary: document.querySelector('[data-promotion] .summary').textContent,
        line: document.querySelector('[data-promotion] [data-rank-line]').textContent,
      };`);
    expect(way.tops).toHaveLength(2);
    expect(way.tops[0]).toBe(way.tops[1]);
    expect(way.line).toContain('160');
    expect(way.summary).not.toContain('160');
    await shot(`promotion-${theme}-${language}-28`);
    await app.driver.executeScript(`document.querySelector('[data-action=promotion-continue]').click()`);
    await gone(app.driver, By.css('[data-promotion]'), 10_000);

    await openRankDialog();
    await app.driver.executeScript(`document.querySelector('[data-roadmap]').scrollIntoView({ block: 'center' })`);
    const seen = await eventually(
      () =>
        app.driver.executeScript<{ dialog: boolean; nodes: number; offCentre: number; current: string }>(`
          const d = document.querySelector('[role=dialog]').getBoundingClientRect();
          const box = document.querySelector('[data-roadmap]');
          const node = box.querySelector('[aria-current=step]');
          const b = box.getBoundingClientRect();
          const n = node.getBoundingClientRect();
          return {
            dialog: d.left >= 0 && d.right <= window.innerWidth + 1,
            nodes: box.querySelectorAll('[data-node]').length,
            offCentre: Math.round(Math.abs(n.left + n.width / 2 - (b.left + b.width / 2))),
            current: node.dataset.node,
          };`),
      (v) => v.offCentre <= 3,
    );
    expect(seen).toEqual({ dialog: true, nodes: 24, offCentre: seen.offCentre, current: '10' });
    expect(seen.offCentre).toBeLessThanOrEqual(3);
    await shot(`roadmap-${theme}-${language}-28`);
    for (const tab of ['goals', 'seasons', 'scoring']) {
      await app.driver.executeScript(`document.querySelector('[data-rank-tab=${tab}]').click()`);
      await app.driver.executeScript(`document.querySelector('[data-rank-dialog]').scrollIntoView({ block: 'start' })`);
      await shot(`${tab}-${theme}-${language}-28`);
    }
    await closeDialogs();
    await app.driver.executeScript(`document.querySelector('[data-action=settings]').click()`);
    await located(app.driver, By.css('[data-rank-box]'), 10_000);
    await waitForDialog(app.driver);
    await app.driver.executeScript(`document.querySelector('[data-rank-box]').scrollIntoView({ block: 'center' })`);
    await shot(`settings-rank-${theme}-${language}-28`);
    await app.driver.executeScript(`
      const other = [...document.querySelectorAll('[data-months]')].find((b) => !b.classList.contains('active'));
      other.click();`);
    await waitForCount(app.driver, By.css('[role=dialog]'), (n) => n === 2, 10_000);
    await waitForDialog(app.driver);
    await shot(`season-confirm-${theme}-${language}-28`);
    // Cancel only the confirmation: closing every dialog's buttons would press its confirm as well.
    await app.driver.executeScript(`[...document.querySelectorAll('[role=dialog]')].at(-1).querySelector('.footer .btn:not(.btn-danger)').click()`);
    await waitForCount(app.driver, By.css('[role=dialog]'), (n) => n === 1, 10_000);
    await closeDialogs();
  });
});
