import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./ipc', () => ({ invoke: vi.fn(async () => null), listen: vi.fn() }));

import { invoke } from './ipc';
import { CommandApi, SeasonMonthOptions } from './commands';
import { askInvoke, missingInvoke } from './testInvoke';

const invokeMock = vi.mocked(invoke);

type AnyWrapper = (...args: unknown[]) => Promise<unknown>;
const wrappers = Object.entries(CommandApi) as [string, AnyWrapper][];

/** Calls every wrapper once and returns [wrapper name, command name] pairs. */
async function commandNames(): Promise<[string, string][]> {
  const pairs: [string, string][] = [];
  for (const [name, wrapper] of wrappers) {
    invokeMock.mockClear();
    await wrapper();
    expect(invokeMock).toHaveBeenCalledTimes(1);
    pairs.push([name, invokeMock.mock.calls[0][0]]);
  }
  return pairs;
}

const camel = (snake: string) => snake.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());

beforeEach(() => invokeMock.mockClear());

describe('CommandApi', () => {
  it('wraps distinct commands, each named as its command in camelCase', async () => {
    const pairs = await commandNames();
    expect(new Set(pairs.map(([, cmd]) => cmd)).size).toBe(pairs.length);
    for (const [name, cmd] of pairs) {
      expect(cmd).toMatch(/^[a-z]+(_[a-z]+)*$/);
      expect(camel(cmd)).toBe(name);
    }
    expect(pairs.map(([, cmd]) => cmd)).not.toContain('log_frontend_error');
  });

  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['projectsPage defaults', () => CommandApi.projectsPage(), 'projects_page', { filter: {}, offset: 0, limit: 60 }],
    ['notesPage defaults', () => CommandApi.notesPage(), 'notes_page', { filter: {}, offset: 0, limit: 60 }],
    ['projectsList empty filter', () => CommandApi.projectsList(), 'projects_list', { filter: {} }],
    ['notesList empty filter', () => CommandApi.notesList(), 'notes_list', { filter: {} }],
    ['awardsRecent default', () => CommandApi.awardsRecent(), 'awards_recent', { limit: 20 }],
    ['awardsRecent given', () => CommandApi.awardsRecent(12), 'awards_recent', { limit: 12 }],
    ['dbAutoBackup default', () => CommandApi.dbAutoBackup(), 'db_auto_backup', { force: false }],
    ['dbAutoBackup forced', () => CommandApi.dbAutoBackup(true), 'db_auto_backup', { force: true }],
    ['trashPurgeExpired sends no days', () => CommandApi.trashPurgeExpired(), 'trash_purge_expired', {}],
    ['trashPurgeExpired given', () => CommandApi.trashPurgeExpired(30), 'trash_purge_expired', { days: 30 }],
    ['no arguments', () => CommandApi.trashList(), 'trash_list', {}],
    ['taskSetColumn keys', () => CommandApi.taskSetColumn('t1', 'done'), 'task_set_column', { id: 't1', column: 'done' }],
    [
      'taskCreate keys',
      () => CommandApi.taskCreate('p1', { title: 'A' }),
      'task_create',
      { projectId: 'p1', input: { title: 'A' } },
    ],
    ['goalUpsert keys', () => CommandApi.goalUpsert('week', 100), 'goal_upsert', { kind: 'week', targetPoints: 100 }],
    [
      'remindersConfigure keys',
      () => CommandApi.remindersConfigure(true, 15),
      'reminders_configure',
      { enabled: true, leadMinutes: 15 },
    ],
    [
      'dbAutoBackupConfigure keys',
      () => CommandApi.dbAutoBackupConfigure(true, 7),
      'db_auto_backup_configure',
      { enabled: true, intervalDays: 7 },
    ],
    ['calendarItems keys', () => CommandApi.calendarItems(1, 2), 'calendar_items', { from: 1, to: 2 }],
    ['importMarkdown keys', () => CommandApi.importMarkdown(['/a.md']), 'import_markdown', { paths: ['/a.md'] }],
  ];
  it.each(cases)('%s', async (_name, run, cmd, args) => {
    await run();
    expect(invokeMock).toHaveBeenCalledWith(cmd, args);
    expect(Object.keys(invokeMock.mock.calls[0][1] ?? {})).toEqual(Object.keys(args));
  });

  it('passes answers and refusals through unchanged', async () => {
    const page = { items: [], total: 3 };
    invokeMock.mockResolvedValueOnce(page);
    await expect(CommandApi.projectsPage()).resolves.toBe(page);
    invokeMock.mockRejectedValueOnce('Ứng dụng đang bị khóa');
    await expect(CommandApi.trashList()).rejects.toBe('Ứng dụng đang bị khóa');
  });

  it('offers the season lengths in order', () => {
    expect(SeasonMonthOptions).toEqual([3, 4, 6, 9, 12]);
  });
});

// Checks the page's command names against the back end's real table.
describe('command names against orvane-invoke', () => {
  it('every wrapped command is known to the back end', async (ctx) => {
    if (missingInvoke !== null) ctx.skip(missingInvoke);
    const names = (await commandNames()).map(([, cmd]) => cmd);
    // askInvoke fails when the tool answers fewer requests than it was sent (a stale build)
    const answers = askInvoke(names.map((cmd) => ({ cmd, args: {} })));
    answers.forEach((answer, i) => {
      expect('ok' in answer || typeof answer.err === 'string').toBe(true);
      expect(answer.err, names[i]).not.toBe(`Command ${names[i]} not found`);
    });
  }, 150_000);
});

describe('instants in answers', () => {
  it('turns every …At number the page cannot show into null and keeps the rest', async () => {
    const task = (dueAt: number | null) => ({ id: 't', title: 'x', dueAt, doneAt: null, createdAt: 1_700_000_000_000, order: 9e18 });
    invokeMock.mockResolvedValueOnce([
      task(9223372036854775807),
      task(-9223372036854775808),
      task(253_402_300_800_000),
      task(253_402_300_799_999),
      task(-59_011_459_200_000),
      task(null),
      task(1_705_314_600_000),
    ]);
    const tasks = (await CommandApi.tasksList('p')) as unknown as ReturnType<typeof task>[];
    expect(tasks.map((t) => t.dueAt)).toEqual([null, null, null, 253_402_300_799_999, -59_011_459_200_000, null, 1_705_314_600_000]);
    // Only fields named as instants: other large numbers stay.
    expect(tasks.every((t) => t.order === 9e18 && t.createdAt === 1_700_000_000_000)).toBe(true);
  });

  it('reaches records nested in a page of results', async () => {
    invokeMock.mockResolvedValueOnce({ items: [{ dueAt: Number.MAX_VALUE, name: 'p' }], total: 1 });
    const page = (await CommandApi.projectsPage({}, 0, 10)) as unknown as { items: { dueAt: number | null }[] };
    expect(page.items[0].dueAt).toBeNull();
  });
});
