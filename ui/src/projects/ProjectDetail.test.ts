import { describe, expect, it, vi } from 'vitest';
import { flushSync, tick } from 'svelte';

vi.mock('../lib/ipc', () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  setZoom: vi.fn(),
  openUrl: vi.fn(async () => undefined),
  openFolder: vi.fn(async () => undefined),
  openDialog: vi.fn(async () => null),
}));
vi.mock('../shared/i18n', async () => (await import('../shared/testTexts')).fixtureI18nModule());

import { invoke, openFolder, openUrl } from '../lib/ipc';
import type { Project } from '../lib/types';
import { toasts } from '../shared/toasts.svelte';
import { mountPerTest, reactiveProps } from '../shared/testProps.svelte';
import { projectFixture } from './testProject';
import ProjectDetail from './ProjectDetail.svelte';
import { settle } from '../shared/testControls';
import { backEndRanks, missingTable } from '../shared/testRankTable';

const invoked = vi.mocked(invoke);
const mounted = mountPerTest(() => {
  invoked.mockReset();
  vi.mocked(openUrl).mockClear();
  vi.mocked(openFolder).mockClear();
  toasts.items.splice(0);
});

const project = projectFixture;

type Handler = (args: Record<string, unknown>) => unknown;

function backend(handlers: Record<string, Handler> = {}) {
  invoked.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    const h = handlers[cmd];
    if (h) return h(args ?? {});
    if (cmd === 'tasks_list') return [];
    if (cmd === 'project_milestones') return [];
    if (cmd === 'project_git_status') return null;
    throw new Error(`unexpected ${cmd}`);
  });
}

async function render(p: Project) {
  const props = reactiveProps({
    project: p,
    categories: [],
    onchanged: vi.fn(),
    onduplicated: vi.fn(async () => undefined),
    ondeleted: vi.fn(),
    onopennotes: vi.fn(),
  });
  const target = document.createElement('div');
  document.body.append(target);
  mounted.mount(ProjectDetail, { target, props });
  await settle();
  const bar = target.querySelector<HTMLElement>('[role="slider"]')!;
  return { target, props, bar };
}

const writes = (cmd: string) => invoked.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a);
const key = (el: HTMLElement, k: string) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));

describe('the progress bar', () => {
  it.each([
    ['End', 10, 100],
    ['PageDown', 10, 0],
    ['PageUp', 90, 100],
    ['ArrowRight', 10, 15],
    ['Home', 35, 0],
  ])('%s at %i saves %i', async (k, stored, saved) => {
    backend({ project_set_progress: (a) => ({ project: project({ progress: a.progress as number }), reward: null }) });
    const { bar, props } = await render(project({ progress: stored }));
    key(bar, k);
    await settle();
    expect(writes('project_set_progress')).toEqual([{ id: 'p1', progress: saved }]);
    // The pending value shows until the host hands back the saved record.
    expect(bar.getAttribute('aria-valuenow')).toBe(String(saved));
    expect(props.onchanged).toHaveBeenCalledTimes(1);
    props.project = project({ progress: saved, updatedAt: 2 });
    await settle();
    expect(bar.getAttribute('aria-valuenow')).toBe(String(saved));
    expect(bar.parentElement!.querySelector('.value.pending')).toBeNull();
  });

  it('sends nothing for Left at 0', async () => {
    backend();
    const { bar, props } = await render(project({ progress: 0 }));
    key(bar, 'ArrowLeft');
    await settle();
    expect(writes('project_set_progress')).toEqual([]);
    expect(bar.getAttribute('aria-valuenow')).toBe('0');
    expect(bar.parentElement!.querySelector('.value.pending')).toBeNull();
    expect(props.onchanged).not.toHaveBeenCalled();
  });

  it('pends the pointer value while dragging and commits it on release', async () => {
    backend({ project_set_progress: (a) => ({ project: project({ progress: a.progress as number }), reward: null }) });
    const { bar } = await render(project({ progress: 10 }));
    bar.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 12, right: 300, bottom: 12, x: 100, y: 0, toJSON: () => '' });
    bar.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 0, clientX: 100 + 0.625 * 200 }));
    flushSync();
    expect(bar.getAttribute('aria-valuenow')).toBe('65');
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 100 + 0.624 * 200 }));
    flushSync();
    expect(bar.getAttribute('aria-valuenow')).toBe('60');
    expect(writes('project_set_progress')).toEqual([]);
    window.dispatchEvent(new MouseEvent('pointerup', {}));
    await settle();
    expect(writes('project_set_progress')).toEqual([{ id: 'p1', progress: 60 }]);
  });

  it('writes nothing for a drag that ends on the stored value', async () => {
    backend();
    const { bar } = await render(project({ progress: 40 }));
    bar.getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 12, right: 100, bottom: 12, x: 0, y: 0, toJSON: () => '' });
    bar.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 0, clientX: 70 }));
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 41 }));
    window.dispatchEvent(new MouseEvent('pointerup', {}));
    await settle();
    expect(writes('project_set_progress')).toEqual([]);
    expect(bar.getAttribute('aria-valuenow')).toBe('40');
  });

  it('returns to the stored value after a failed save, with the failure toast', async () => {
    backend({
      project_set_progress: () => {
        throw 'db locked';
      },
    });
    const { bar, props } = await render(project({ progress: 20 }));
    key(bar, 'End');
    await settle();
    expect(bar.getAttribute('aria-valuenow')).toBe('20');
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'project.progressFail']]);
    expect(props.onchanged).not.toHaveBeenCalled();
  });
});

describe('the milestone marks', () => {
  // 9 lies outside 1..3, which the back end awards as it does 3
  it.skipIf(missingTable !== null).each([1, 3, 9])('priority %i shows the points the back end awards', async (priority) => {
    const expected = backEndRanks().milestonePoints.find((r) => r.priority === priority)!.points.map((p) => `+${p}`);
    backend({ project_milestones: () => [20, 40] });
    const { target } = await render(project({ priority, progress: 45 }));
    const marks = [...target.querySelectorAll<HTMLButtonElement>('.mark')];
    expect(marks.map((m) => m.querySelector('.points')!.textContent)).toEqual(expected);
    expect(marks.map((m) => m.classList.contains('earned'))).toEqual([true, true, false, false, false]);
  });

  it('commits the mark clicked', async () => {
    backend({ project_set_progress: (a) => ({ project: project({ progress: a.progress as number }), reward: null }) });
    const { target } = await render(project({ progress: 45 }));
    target.querySelector<HTMLButtonElement>('.mark[data-mark="80"]')!.click();
    await settle();
    expect(writes('project_set_progress')).toEqual([{ id: 'p1', progress: 80 }]);
  });
});

describe('the links', () => {
  it('opens only a parsed http(s) store address; anything else is a toast', async () => {
    backend();
    const { target, props } = await render(project({ storeUrl: 'javascript:alert(1)' }));
    expect(target.querySelector('.repo')).toBeNull();
    target.querySelector<HTMLButtonElement>('.store')!.click();
    await settle();
    expect(openUrl).not.toHaveBeenCalled();
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'project.linkRefused']]);
    props.project = project({ storeUrl: ' https://example.org/build ' });
    await settle();
    target.querySelector<HTMLButtonElement>('.store')!.click();
    await settle();
    expect(openUrl).toHaveBeenCalledWith('https://example.org/build');
  });

  it("shows the shell's refusal of a folder as a toast", async () => {
    backend();
    vi.mocked(openFolder).mockRejectedValueOnce('not an existing folder: /nowhere');
    const { target } = await render(project({ repoUrl: '/nowhere' }));
    target.querySelector<HTMLButtonElement>('.repo')!.click();
    await settle();
    expect(openFolder).toHaveBeenCalledWith('/nowhere');
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'not an existing folder: /nowhere']]);
  });
});

describe('the loads', () => {
  it('drops a git answer for a repository field that changed since', async () => {
    const answers: ((v: unknown) => void)[] = [];
    backend({ project_git_status: () => new Promise((resolve) => answers.push(resolve)) });
    const { target, props } = await render(project({ repoUrl: '/old' }));
    expect(target.querySelector('.git')!.textContent).toContain('common.loading');
    props.project = project({ repoUrl: '/new', updatedAt: 2 });
    await settle();
    answers[1]({ branch: 'main', ahead: 0, behind: 0, dirtyFiles: 2, lastCommitMessage: 'new', lastCommitAt: null });
    await settle();
    answers[0]({ branch: 'stale', ahead: 0, behind: 0, dirtyFiles: 0, lastCommitMessage: 'old', lastCommitAt: null });
    await settle();
    expect(target.querySelector('.git .branch')!.textContent).toBe('main');
    expect(target.querySelector('.git .dirty.changed')).not.toBeNull();
  });

  it.each([
    ['an equal record (the host reloaded its list)', {}, []],
    ['a newer revision', { updatedAt: 2 }, ['project_milestones']],
    ['another repository', { repoUrl: '/other' }, ['project_git_status']],
  ])('%s loads only what it changed', async (_name, change, loads) => {
    backend();
    const { props } = await render(project({ repoUrl: '/repo' }));
    invoked.mockClear();
    props.project = project({ repoUrl: '/repo', ...change });
    await settle();
    expect(invoked.mock.calls.map(([c]) => c)).toEqual(loads);
  });

  it('loads no git summary for a remote repository', async () => {
    backend();
    const { target } = await render(project({ repoUrl: 'git@example.org:me/r.git' }));
    expect(target.querySelector('.git')).toBeNull();
    expect(invoked.mock.calls.some(([c]) => c === 'project_git_status')).toBe(false);
  });
});

describe('the facts and the tools', () => {
  const noonDaysAway = (days: number) => {
    const d = new Date();
    d.setDate(d.getDate() + days);
    d.setHours(12, 0, 0, 0);
    return d.getTime();
  };

  it.each([
    ['yesterday', -1, 'project.dueOverdue', true],
    ['today', 0, 'project.dueToday', false],
    ['in three days', 3, 'project.dueRemaining', false],
  ])('reads a deadline %s', async (_name, days, text, overdue) => {
    backend();
    const { target } = await render(project({ dueAt: noonDaysAway(days) }));
    const dd = target.querySelector('.deadline')!;
    expect(dd.textContent).toBe(text);
    expect(dd.classList.contains('overdue')).toBe(overdue);
  });

  it('shows a dash for no deadline and no linked notes, and a link to the notes when there are some', async () => {
    backend();
    const { target, props } = await render(project());
    expect(target.querySelector('.deadline')!.textContent).toBe('—');
    expect(target.querySelector('.notes-link')).toBeNull();
    props.project = project({ noteCount: 3 });
    await settle();
    target.querySelector<HTMLButtonElement>('.notes-link')!.click();
    expect(props.onopennotes).toHaveBeenCalledWith('p1');
  });

  it('reopens a completed project with false and hands the reward on', async () => {
    backend({ project_set_completed: () => ({ project: project(), reward: null }) });
    const { target, props } = await render(project({ completedAt: 5, progress: 100 }));
    const button = target.querySelector<HTMLButtonElement>('.tools .complete')!;
    expect(button.textContent!.trim()).toBe('project.reopen');
    button.click();
    await settle();
    expect(writes('project_set_completed')).toEqual([{ id: 'p1', completed: false }]);
    expect(props.onchanged).toHaveBeenCalledTimes(1);
  });

  it('asks before deleting: cancel writes nothing, a null answer still reports the delete', async () => {
    backend({ project_delete: () => null });
    const { target, props } = await render(project());
    target.querySelector<HTMLButtonElement>('.tools .delete')!.click();
    flushSync();
    document.querySelector<HTMLButtonElement>('.footer .btn:not(.btn-danger)')!.click();
    flushSync();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(writes('project_delete')).toEqual([]);
    target.querySelector<HTMLButtonElement>('.tools .delete')!.click();
    flushSync();
    document.querySelector<HTMLButtonElement>('.footer .btn-danger')!.click();
    await settle();
    expect(writes('project_delete')).toEqual([{ id: 'p1' }]);
    expect(props.ondeleted).toHaveBeenCalledTimes(1);
  });
});
