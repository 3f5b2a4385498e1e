import { describe, expect, it, vi } from 'vitest';
import { flushSync, tick } from 'svelte';

vi.mock('../lib/ipc', () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  setZoom: vi.fn(),
  openDialog: vi.fn(async () => null),
}));
vi.mock('../shared/i18n', async () => (await import('../shared/testTexts')).fixtureI18nModule());

import { invoke, openDialog } from '../lib/ipc';
import type { Task } from '../lib/types';
import { toasts } from '../shared/toasts.svelte';
import { rankStore } from '../shared/rankStore.svelte';
import { mountPerTest } from '../shared/testProps.svelte';
import TaskBoard from './TaskBoard.svelte';
import { dropMove } from './taskBoard';
import { settle } from '../shared/testControls';

const invoked = vi.mocked(invoke);
const mounted = mountPerTest(() => {
  invoked.mockReset();
  toasts.items.splice(0);
});

function task(id: string, overrides: Partial<Task> = {}): Task {
  return {
    id,
    projectId: 'p1',
    title: `Task ${id}`,
    doneAt: null,
    dueAt: null,
    sortOrder: 0,
    boardColumn: 'todo',
    recurrence: null,
    createdAt: 1,
    updatedAt: 1,
    ...overrides,
  };
}

function render(tasks: Task[]) {
  const onchanged = vi.fn();
  const target = document.createElement('div');
  document.body.append(target);
  mounted.mount(TaskBoard, { target, props: { projectId: 'p1', tasks, onchanged } });
  flushSync();
  return { target, onchanged };
}

function type(input: HTMLInputElement, text: string) {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

const sent = (cmd: string) => invoked.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a);

describe('the drop rule', () => {
  const tasks = [task('a'), task('b', { boardColumn: 'done', doneAt: 5 })];
  it.each([
    ['onto another column', 'a', null, 'doing', 'a'],
    ['onto its own column', 'a', null, 'todo', null],
    ['with empty drag data, by the remembered id', '', 'b', 'todo', 'b'],
    ['with an id of another project', 'zz', 'a', 'done', null],
    ['with nothing to go by', '', null, 'done', null],
  ])('%s', (_name, data, remembered, column, expected) => {
    expect(dropMove(tasks, data, remembered, column)?.id ?? null).toBe(expected);
  });
});

describe('a card dropped on another column', () => {
  const columnOf = (target: HTMLElement, title: string) =>
    [...target.querySelectorAll<HTMLElement>('.column')].find((c) => c.textContent!.includes(title))?.dataset.column;
  function drop(target: HTMLElement, column: string) {
    // jsdom has no DataTransfer: the board remembers the dragged card itself.
    target.querySelector('.column[data-column="todo"] .card')!.dispatchEvent(new Event('dragstart', { bubbles: true }));
    target.querySelector(`.column[data-column="${column}"] .drop`)!.dispatchEvent(new Event('drop', { bubbles: true, cancelable: true }));
    flushSync();
  }

  it.each([
    ['answered: it stays', true, 'doing', 1],
    ['refused: it goes back', false, 'todo', 0],
  ])('shows in the new column before the answer; %s', async (_name, ok, after, reloads) => {
    let answer!: (v: unknown) => void;
    let refuse!: (e: unknown) => void;
    invoked.mockImplementation(
      (cmd: string) => (cmd === 'task_set_column' ? new Promise((resolve, reject) => ((answer = resolve), (refuse = reject))) : Promise.resolve(null)) as never,
    );
    const { target, onchanged } = render([task('a')]);
    target.querySelector<HTMLButtonElement>('.view-board')!.click();
    flushSync();
    drop(target, 'doing');
    expect(columnOf(target, 'Task a')).toBe('doing');
    expect(sent('task_set_column')).toEqual([{ id: 'a', column: 'doing' }]);
    if (ok) answer({ task: task('a', { boardColumn: 'doing' }), reward: null });
    else refuse('không được');
    await settle();
    expect(columnOf(target, 'Task a')).toBe(after);
    expect(onchanged).toHaveBeenCalledTimes(reloads);
  });
});

describe('a card moved by keys', () => {
  const columnOf = (target: HTMLElement, id: string) =>
    target.querySelector<HTMLElement>(`.card[data-task-id="${id}"]`)?.closest<HTMLElement>('.column')?.dataset.column;
  function board(tasks: Task[]) {
    const f = render(tasks);
    f.target.querySelector<HTMLButtonElement>('.view-board')!.click();
    flushSync();
    const card = (id: string) => f.target.querySelector<HTMLElement>(`.card[data-task-id="${id}"]`)!;
    const press = (id: string, key: string, init: KeyboardEventInit = {}) => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
      card(id).dispatchEvent(event);
      flushSync();
      return event;
    };
    const spoken = () => f.target.querySelector('[role="status"]')!.textContent;
    return { ...f, card, press, spoken };
  }

  it.each([
    ['answered: it stays, keeps the focus and is told', true, 'doing', 1, 'Đã chuyển “Task a” sang cột Đang làm'],
    ['refused: it goes back and keeps the focus', false, 'todo', 0, ''],
  ])('goes the way of a drop on Ctrl+Right; %s', async (_name, ok, after, reloads, told) => {
    let answer!: (v: unknown) => void;
    let refuse!: (e: unknown) => void;
    invoked.mockImplementation(
      (cmd: string) => (cmd === 'task_set_column' ? new Promise((resolve, reject) => ((answer = resolve), (refuse = reject))) : Promise.resolve(null)) as never,
    );
    const b = board([task('a'), task('b')]);
    b.card('a').focus();
    expect(b.press('a', 'ArrowRight', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(columnOf(b.target, 'a')).toBe('doing');
    expect(sent('task_set_column')).toEqual([{ id: 'a', column: 'doing' }]);
    await tick();
    await tick();
    expect(document.activeElement).toBe(b.card('a'));
    // a second key before the answer sends nothing more
    b.press('a', 'ArrowRight', { ctrlKey: true });
    expect(sent('task_set_column')).toHaveLength(1);
    if (ok) answer({ task: task('a', { boardColumn: 'doing' }), reward: null });
    else refuse('không được');
    await settle();
    expect(columnOf(b.target, 'a')).toBe(after);
    expect(document.activeElement).toBe(b.card('a'));
    expect(b.onchanged).toHaveBeenCalledTimes(reloads);
    expect(b.spoken()).toBe(told);
  });

  it('completes with its reward on a move to "done", and goes no further than the last column', async () => {
    const reward = { oldRankIndex: 0, newRankIndex: 0, pointsDelta: 5 };
    invoked.mockImplementation((async (cmd: string) => (cmd === 'task_set_column' ? { task: task('a'), reward } : null)) as never);
    const applied = vi.spyOn(rankStore, 'applyReward').mockImplementation(() => {});
    const b = board([task('a', { boardColumn: 'doing' })]);
    b.card('a').focus();
    b.press('a', 'ArrowRight', { ctrlKey: true });
    await settle();
    expect(sent('task_set_column')).toEqual([{ id: 'a', column: 'done' }]);
    expect(applied).toHaveBeenCalledExactlyOnceWith(reward);
    expect(b.spoken()).toBe('Đã chuyển “Task a” sang cột Đã xong');
    b.press('a', 'ArrowRight', { ctrlKey: true });
    b.press('a', 'ArrowLeft', { ctrlKey: true, shiftKey: true });
    await settle();
    expect(sent('task_set_column')).toHaveLength(1);
    applied.mockRestore();
  });

  it('is one Tab stop whose cards name the keys, with buttons out of the Tab order that name the task', () => {
    const b = board([task('a', { title: 'Boss AI' }), task('b'), task('c', { boardColumn: 'done' })]);
    const stops = [...b.target.querySelectorAll('.board [tabindex="0"], .board button:not([tabindex="-1"])')];
    expect(stops).toEqual([b.card('a')]);
    const described = b.target.querySelector(`#${b.card('a').getAttribute('aria-describedby')}`);
    expect(described?.textContent).toBe('Ctrl+← hoặc Ctrl+→: chuyển sang cột bên cạnh.');
    expect([...b.card('a').querySelectorAll('button')].map((x) => x.getAttribute('aria-label'))).toEqual(['Sửa “Boss AI”', 'Xóa “Boss AI”']);
  });

  it('asks to delete on Delete and opens the editor on Enter', async () => {
    const b = board([task('a'), task('b')]);
    b.card('b').focus();
    b.press('b', 'Delete');
    document.querySelector<HTMLButtonElement>('[role="dialog"] .btn-danger')!.click();
    await settle();
    expect(sent('task_delete')).toEqual([{ id: 'b' }]);
    b.press('b', 'Enter');
    expect(b.target.querySelector('.board')).toBeNull();
    expect(b.target.querySelector<HTMLInputElement>('.edit-title')!.value).toBe('Task b');
    expect(sent('task_set_column')).toEqual([]);
  });
});

describe('the inline editor', () => {
  it('stays open with what was typed when the save fails, and closes after a save that works', async () => {
    let fail = true;
    invoked.mockImplementation(async (cmd: string) => {
      if (cmd !== 'task_update') throw new Error(cmd);
      if (fail) throw 'disk full';
      return task('a', { title: 'Renamed' });
    });
    const { target, onchanged } = render([task('a')]);
    target.querySelector<HTMLButtonElement>('.task-row .edit')!.click();
    flushSync();
    const field = target.querySelector<HTMLInputElement>('.edit-title')!;
    expect(field.value).toBe('Task a');
    type(field, '  Renamed  ');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(sent('task_update')).toEqual([{ id: 'a', input: { title: 'Renamed', dueAt: null, recurrence: null } }]);
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'task.saveFail']]);
    expect(target.querySelector<HTMLInputElement>('.edit-title')?.value).toBe('  Renamed  ');
    expect(onchanged).not.toHaveBeenCalled();

    fail = false;
    target.querySelector<HTMLButtonElement>('.editor .save')!.click();
    await settle();
    expect(target.querySelector('.edit-title')).toBeNull();
    expect(onchanged).toHaveBeenCalledTimes(1);
  });

  it('closes without a request for a title of spaces, and on Escape', async () => {
    const { target } = render([task('a')]);
    target.querySelector<HTMLButtonElement>('.task-row .edit')!.click();
    flushSync();
    const field = target.querySelector<HTMLInputElement>('.edit-title')!;
    type(field, '   ');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(target.querySelector('.edit-title')).toBeNull();
    target.querySelector<HTMLButtonElement>('.task-row .edit')!.click();
    flushSync();
    target.querySelector<HTMLInputElement>('.edit-title')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    expect(target.querySelector('.edit-title')).toBeNull();
    expect(invoked).not.toHaveBeenCalled();
  });

  it('opens in the list from a board card', () => {
    const { target } = render([task('a', { boardColumn: 'doing' })]);
    target.querySelector<HTMLButtonElement>('.view-board')!.click();
    flushSync();
    target.querySelector<HTMLButtonElement>('.card .edit')!.click();
    flushSync();
    expect(target.querySelector('.board')).toBeNull();
    expect(target.querySelector<HTMLInputElement>('.edit-title')!.value).toBe('Task a');
  });
});

describe('the list', () => {
  it('marks an open task due yesterday, not once it is done, and counts the done ones', () => {
    const yesterday = new Date();
    yesterday.setDate(yesterday.getDate() - 1);
    yesterday.setHours(12, 0, 0, 0);
    const { target } = render([
      task('open', { dueAt: yesterday.getTime() }),
      task('done', { dueAt: yesterday.getTime(), doneAt: 9, boardColumn: 'done' }),
      task('later'),
    ]);
    const overdue = [...target.querySelectorAll('.task-row')].map((r) => r.querySelector('.due.overdue') !== null);
    expect(overdue).toEqual([true, false, false]);
    expect(target.querySelector('.count')!.textContent).toBe('1/3');
  });

  it("names each row's buttons after its task, so that a screen reader tells the rows apart", () => {
    const { target } = render([task('a', { title: 'Sprite sheet' }), task('b', { title: 'Boss AI', doneAt: 9, boardColumn: 'done' })]);
    const names = [...target.querySelectorAll('.task-row')].map((r) => [...r.querySelectorAll('button')].map((x) => x.getAttribute('aria-label')));
    expect(names).toEqual([
      ['Đánh dấu “Sprite sheet” hoàn thành', 'Sửa “Sprite sheet”', 'Xóa “Sprite sheet”'],
      ['Bỏ đánh dấu hoàn thành “Boss AI”', 'Sửa “Boss AI”', 'Xóa “Boss AI”'],
    ]);
  });

  it('adds a trimmed title, and a title of spaces cannot be added', async () => {
    invoked.mockImplementation(async () => task('n'));
    const { target, onchanged } = render([]);
    const title = target.querySelector<HTMLInputElement>('.add-title')!;
    const add = target.querySelector<HTMLButtonElement>('.add-form .add')!;
    type(title, '   ');
    expect(add.disabled).toBe(true);
    target.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await settle();
    expect(invoked).not.toHaveBeenCalled();
    type(title, '  Boss fight ');
    add.click();
    await settle();
    expect(sent('task_create')).toEqual([{ projectId: 'p1', input: { title: 'Boss fight', dueAt: null, recurrence: null } }]);
    expect(title.value).toBe('');
    expect(onchanged).toHaveBeenCalledTimes(1);
  });

  it('still reports a delete answered with null, and ends a cancelled import without a request', async () => {
    invoked.mockImplementation(async () => null);
    const { target, onchanged } = render([task('a')]);
    target.querySelector<HTMLButtonElement>('.task-row .delete')!.click();
    flushSync();
    const confirm = [...document.querySelectorAll<HTMLButtonElement>('.footer button')].pop()!;
    confirm.click();
    await settle();
    expect(sent('task_delete')).toEqual([{ id: 'a' }]);
    expect(onchanged).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[role="dialog"]')).toBeNull();

    target.querySelector<HTMLButtonElement>('.import')!.click();
    await settle();
    expect(openDialog).toHaveBeenCalledWith({
      title: 'task.importCsv',
      multiple: false,
      directory: false,
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    expect(sent('import_tasks_csv')).toEqual([]);
  });
});

describe('due dates', () => {
  it('read with a two-digit day and month, in the list and on the board', () => {
    const { target } = render([task('a', { dueAt: new Date(2026, 11, 7, 12).getTime() })]);
    expect(target.querySelector('.task-row .due')!.textContent!.trim()).toBe('07/12/2026');
    target.querySelector<HTMLButtonElement>('.view-board')!.click();
    flushSync();
    expect([...target.querySelectorAll('.card-meta span')].map((m) => m.textContent)).toContain('07/12/2026');
  });
});

describe('a long list', () => {
  // jsdom has no layout (no ResizeObserver): every row is drawn; the real window draws only those near the view (e2e).
  it('tells each row and card its place in the whole list, and counts every task, in both views', () => {
    const many = Array.from({ length: 100 }, (_, i) => task(`t${i}`, { boardColumn: i % 2 === 0 ? 'todo' : 'doing' }));
    const { target } = render(many);
    const rows = [...target.querySelectorAll('.task-row')];
    expect(rows).toHaveLength(100);
    expect(target.querySelector('.count')!.textContent).toBe('0/100');
    expect([rows[0].getAttribute('aria-rowindex'), rows[99].getAttribute('aria-rowindex'), target.querySelector('.task-list')!.getAttribute('aria-rowcount')]).toEqual(['1', '100', '100']);
    expect(target.querySelectorAll('.task-list .gap')).toHaveLength(0);

    target.querySelector<HTMLButtonElement>('.view-board')!.click();
    flushSync();
    const cards = (column: string) => [...target.querySelectorAll(`.column[data-column="${column}"] .card`)];
    expect([cards('todo').length, cards('doing').length]).toEqual([50, 50]);
    expect(target.querySelector('.column[data-column="todo"] .column-count')!.textContent).toBe('50');
    const last = cards('doing')[49];
    expect([last.getAttribute('data-task-id'), last.getAttribute('aria-posinset'), last.getAttribute('aria-setsize')]).toEqual(['t99', '50', '50']);
  });
});
