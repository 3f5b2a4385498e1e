// The trash dialog over a fake command layer: which rows each tab shows, the
// three actions with their toasts, and what follows a success or a failure.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn() }));

import type { AwardOutcome, TrashItem } from '../lib/types';
import { SILVER_2_RANK } from '../shared/rank.fixtures';
import { i18n } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import { mountPerTest } from '../shared/testProps.svelte';
import TrashDialog from './TrashDialog.svelte';
import { settle } from '../shared/testControls';

const PROJECT: TrashItem = { entity: 'project', id: 'p1', label: 'Orbit', deletedAt: Date.now() - 5 * 60_000 };
const NOTE: TrashItem = { entity: 'note', id: 'n1', label: '(ghi chú không tiêu đề)', deletedAt: Date.now() - 60 * 60_000 };
const CATEGORY: TrashItem = { entity: 'category', id: 'c1', label: 'project · Game', deletedAt: Date.now() - 2 * 86_400_000 };
const OUTCOME: AwardOutcome = {
  points: 50, milestones: [20, 40], revoked: [], rank: SILVER_2_RANK, promotedFrom: null, demotedFrom: null,
};

const mounted = mountPerTest();

beforeEach(() => {
  i18n.locale = 'vi';
  toasts.items.splice(0);
});

// Each load answers the next list of `lists` (the last one again); a text rejects. The counts
// follow the last list, with `tasks` trashed tasks that no list shows (also beside an empty
// list when `alone`).
async function setup(scope: 'project' | 'note', lists: (TrashItem[] | string)[], tasks = 0, alone = false) {
  const target = document.createElement('div');
  document.body.append(target);
  let call = 0;
  let last: TrashItem[] = [];
  const api = {
    trashList: vi.fn(async () => {
      const answer = lists[Math.min(call++, lists.length - 1)];
      if (typeof answer === 'string') throw answer;
      last = answer;
      return answer;
    }),
    trashCounts: vi.fn(async () => {
      const n = (entity: string) => last.filter((item) => item.entity === entity).length;
      return { projects: n('project'), notes: n('note'), categories: n('category'), tasks: last.length > 0 || alone ? tasks : 0 };
    }),
    trashRestore: vi.fn(async (): Promise<AwardOutcome | null> => null),
    trashPurge: vi.fn(async () => null),
    trashPurgeAll: vi.fn(async () => null),
  };
  const rank = { applyReward: vi.fn(), refresh: vi.fn(async () => {}) };
  const onchanged = vi.fn();
  const onclose = vi.fn();
  mounted.mount(TrashDialog, { target, props: { scope, onclose, onchanged, api: api as never, rank } });
  flushSync();
  const rows = () => [...document.querySelectorAll<HTMLElement>('.trash-row')];
  const labels = () => rows().map((r) => r.querySelector('.trash-label')!.textContent);
  const body = () => document.querySelector('.trash-list')?.parentElement?.textContent ?? document.body.textContent;
  const click = async (el: Element | null | undefined) => {
    (el as HTMLElement).click();
    await settle();
  };
  const button = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent!.trim() === text);
  const messages = () => toasts.items.map((t) => `${t.kind}: ${t.message}`);
  return { api, rank, onchanged, onclose, rows, labels, body, click, button, messages };
}

describe('TrashDialog', () => {
  it('shows the loading line until the list arrives', async () => {
    const s = await setup('project', [[PROJECT]]);
    expect(document.body.textContent).toContain('Đang tải');
    await settle();
    expect(s.labels()).toEqual(['Orbit']);
  });

  it.each([
    ['project', ['Orbit', 'project · Game']],
    ['note', ['(ghi chú không tiêu đề)', 'project · Game']],
  ] as const)('on the %s tab lists its own kind and every category, in order', async (scope, want) => {
    const s = await setup(scope, [[PROJECT, NOTE, CATEGORY]]);
    await settle();
    expect(s.labels()).toEqual(want);
    const badges = s.rows().map((r) => r.querySelector('.badge')!.textContent);
    expect(badges).toEqual([scope === 'project' ? 'Dự án' : 'Ghi chú', 'Category']);
  });

  it('with only projects trashed, the Notes tab says where they are and can still empty the trash', async () => {
    const s = await setup('note', [[PROJECT, { ...PROJECT, id: 'p2', label: 'Pixel' }], []], 3);
    await settle();
    expect(document.querySelector('[data-trash-empty]')!.textContent!.trim()).toBe(
      'Không có ghi chú hay category nào trong thùng rác. Thùng rác còn 2 dự án: mở Thùng rác từ tab Dự án để xem.',
    );
    await s.click(s.button('Dọn sạch'));
    // the tasks that went with the projects are named too
    expect(document.body.textContent).toContain('Xóa vĩnh viễn khỏi thùng rác: 2 dự án và 3 công việc?');
    expect(document.body.textContent).toContain('Hành động này không thể hoàn tác.');
    const confirms = [...document.querySelectorAll<HTMLButtonElement>('button')].filter((b) => b.textContent!.trim() === 'Dọn sạch');
    await s.click(confirms.at(-1));
    expect(s.api.trashPurgeAll).toHaveBeenCalledTimes(1);
    expect(s.messages()).toEqual(['success: Đã dọn sạch thùng rác']);
    expect(s.rank.refresh).toHaveBeenCalled();
    expect(s.onchanged).toHaveBeenCalledTimes(1);
    expect(s.api.trashList).toHaveBeenCalledTimes(2);
    expect(s.button('Dọn sạch')!.disabled).toBe(true);
    expect(document.body.textContent).toContain('Thùng rác đang trống.');
  });

  it.each([
    ['vi', 'project', [], 3, 'Thùng rác chỉ còn 3 công việc đã xóa, không hiện ở tab nào: “Dọn sạch” xóa hẳn chúng.', '3 công việc'],
    ['vi', 'note', [], 3, 'Thùng rác chỉ còn 3 công việc đã xóa, không hiện ở tab nào: “Dọn sạch” xóa hẳn chúng.', '3 công việc'],
    ['en', 'project', [], 1, 'Trash holds only 1 deleted task, shown in no tab: “Empty trash” removes it for good.', '1 task'],
    [
      'vi',
      'project',
      [NOTE, { ...NOTE, id: 'n2' }],
      3,
      'Không có dự án hay category nào trong thùng rác. Thùng rác còn 2 ghi chú: mở Thùng rác từ tab Ghi chú để xem. ' +
        'Thùng rác còn cả 3 công việc đã xóa, không hiện ở tab nào: “Dọn sạch” xóa hẳn chúng.',
      '2 ghi chú và 3 công việc',
    ],
  ] as const)('with tasks deleted one by one (%s, %s tab), names them and can empty the trash', async (lang, scope, list, tasks, text, named) => {
    i18n.locale = lang;
    const s = await setup(scope, [[...list]], tasks, true);
    await settle();
    expect(document.querySelector('[data-trash-empty]')!.textContent!.trim()).toBe(text);
    const clear = document.querySelector<HTMLButtonElement>('[data-action=clear]')!;
    expect(clear.disabled).toBe(false);
    await s.click(clear);
    expect(document.body.textContent).toContain(`: ${named}?`);
  });

  it.each([
    ['vi', 'Xóa vĩnh viễn khỏi thùng rác: 1 dự án, 2 ghi chú, 1 category và 4 công việc?'],
    ['en', 'Permanently delete from Trash: 1 project, 2 notes, 1 category, and 4 tasks?'],
    ['ja', 'ゴミ箱から プロジェクト 1 件、ノート 2 件、カテゴリ 1 件、タスク 4 件 を完全に削除しますか？'],
  ] as const)('the confirmation to empty the trash names every kind it removes, with its count (%s)', async (lang, want) => {
    i18n.locale = lang;
    const s = await setup('project', [[PROJECT, NOTE, { ...NOTE, id: 'n2' }, CATEGORY]], 4);
    await settle();
    (document.querySelector('[data-action=clear]') as HTMLElement).click();
    await settle();
    expect(document.body.textContent).toContain(want);
    expect(s.api.trashCounts).toHaveBeenCalled();
  });

  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const active = () => document.activeElement as HTMLElement;

  it('opens with the focus on the first restore, or on Close when nothing is listed, never on a red button', async () => {
    await setup('project', [[PROJECT, CATEGORY]]);
    await settle();
    await frame();
    await settle();
    expect(active().dataset.action).toBe('restore');
    expect(active().closest('.trash-row')!.getAttribute('data-id')).toBe('p1');
  });

  it('on an empty tab the focus starts on Close', async () => {
    await setup('project', [[NOTE]]);
    await settle();
    await frame();
    await settle();
    expect(active().dataset.action).toBe('close');
  });

  it('after a restore the focus moves to the row now in its place, after the last purge to Close', async () => {
    const s = await setup('project', [[PROJECT, CATEGORY], [CATEGORY], []]);
    await settle();
    await frame();
    await s.click(s.rows()[0].querySelector('[data-action=restore]'));
    expect(active().dataset.action).toBe('restore');
    expect(active().closest('.trash-row')!.getAttribute('data-id')).toBe('c1');
    await s.click(s.rows()[0].querySelector('[data-action=purge]'));
    const confirm = [...document.querySelectorAll<HTMLButtonElement>('button')].filter((b) => b.textContent!.trim() === 'Xóa vĩnh viễn');
    await s.click(confirm.at(-1));
    await frame();
    await settle();
    expect(active().dataset.action).toBe('close');
    expect(active().closest('[role=dialog]')).not.toBeNull();
  });

  it('an empty trash disables emptying it', async () => {
    const s = await setup('project', [[]]);
    await settle();
    expect(document.body.textContent).toContain('Thùng rác đang trống.');
    expect(s.button('Dọn sạch')!.disabled).toBe(true);
  });

  it('restoring hands the reward to the rank store after the success toast, then reloads', async () => {
    const s = await setup('project', [[PROJECT, CATEGORY], [CATEGORY]]);
    s.api.trashRestore.mockResolvedValueOnce(OUTCOME);
    await settle();
    await s.click(s.rows()[0].querySelector('[data-action=restore]'));
    expect(s.api.trashRestore).toHaveBeenCalledWith('project', 'p1');
    expect(s.messages()).toEqual(['success: Đã phục hồi “Orbit”']);
    expect(s.rank.applyReward).toHaveBeenCalledWith(OUTCOME);
    expect(s.labels()).toEqual(['project · Game']);
    expect(s.onchanged).toHaveBeenCalledTimes(1);
  });

  it('a failed restore shows its own text and changes nothing', async () => {
    const s = await setup('project', [[CATEGORY]]);
    s.api.trashRestore.mockRejectedValueOnce('Lỗi cơ sở dữ liệu: UNIQUE constraint failed');
    await settle();
    await s.click(s.rows()[0].querySelector('[data-action=restore]'));
    expect(s.messages()).toEqual(['error: Không phục hồi được']);
    expect(s.rank.applyReward).not.toHaveBeenCalled();
    expect(s.onchanged).not.toHaveBeenCalled();
    expect(s.api.trashList).toHaveBeenCalledTimes(1);
    expect(s.labels()).toEqual(['project · Game']);
  });

  it('deleting one for good asks first; cancel leaves it, confirm purges it', async () => {
    const s = await setup('note', [[NOTE], []]);
    await settle();
    await s.click(s.rows()[0].querySelector('[data-action=purge]'));
    expect(document.body.textContent).toContain('Xóa vĩnh viễn “(ghi chú không tiêu đề)”?');
    await s.click(s.button('Hủy'));
    expect(document.body.textContent).not.toContain('Xóa vĩnh viễn “');
    expect(s.api.trashPurge).not.toHaveBeenCalled();
    await s.click(s.rows()[0].querySelector('[data-action=purge]'));
    const confirm = [...document.querySelectorAll<HTMLButtonElement>('button')].filter((b) => b.textContent!.trim() === 'Xóa vĩnh viễn');
    await s.click(confirm.at(-1));
    expect(s.api.trashPurge).toHaveBeenCalledWith('note', 'n1');
    expect(s.messages()).toEqual(['success: Đã xóa vĩnh viễn']);
    expect(document.body.textContent).not.toContain('Xóa vĩnh viễn “');
    expect(s.rank.refresh).toHaveBeenCalled();
    expect(s.onchanged).toHaveBeenCalledTimes(1);
    expect(document.body.textContent).toContain('Thùng rác đang trống.');
  });

  it('a failed purge closes the confirmation, shows its own text and keeps the row', async () => {
    const s = await setup('note', [[NOTE]]);
    s.api.trashPurge.mockRejectedValueOnce('boom');
    await settle();
    await s.click(s.rows()[0].querySelector('[data-action=purge]'));
    const confirm = [...document.querySelectorAll<HTMLButtonElement>('button')].filter((b) => b.textContent!.trim() === 'Xóa vĩnh viễn');
    await s.click(confirm.at(-1));
    expect(s.messages()).toEqual(['error: Không xóa được']);
    expect(document.body.textContent).not.toContain('Xóa vĩnh viễn “');
    expect(s.onchanged).not.toHaveBeenCalled();
    expect(s.labels()).toEqual(['(ghi chú không tiêu đề)']);
  });

  it('a failed load shows the back end text and an empty trash', async () => {
    const s = await setup('project', ['Ứng dụng đang bị khóa']);
    await settle();
    expect(s.messages()).toEqual(['error: Ứng dụng đang bị khóa']);
    expect(document.body.textContent).toContain('Thùng rác đang trống.');
  });
});
