import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn() }));
vi.mock('../shared/i18n', async () => (await import('../shared/testTexts')).fixtureI18nModule());

import { invoke } from '../lib/ipc';
import type { Project } from '../lib/types';
import { todayNoon } from '../shared/format';
import { mountPerTest } from '../shared/testProps.svelte';
import DuplicateProject from './DuplicateProject.svelte';
import ProjectForm from './ProjectForm.svelte';
import { projectFixture } from './testProject';

const invoked = vi.mocked(invoke);
const mounted = mountPerTest(() => invoked.mockReset());

const stored: Project = projectFixture({
  categoryId: 'c2',
  description: 'old',
  priority: 1,
  progress: 33,
  repoUrl: 'https://example.org/r',
});
const categories = [
  { id: 'c1', name: 'Game', color: '#6c8cff' },
  { id: 'c2', name: 'Tool', color: '#35c48f' },
];

function open(props: Record<string, unknown>) {
  const onsaved = vi.fn();
  const onclose = vi.fn();
  const target = document.createElement('div');
  document.body.append(target);
  mounted.mount(ProjectForm, { target, props: { categories, onsaved, onclose, ...props } as never });
  flushSync();
  const el = <T extends HTMLElement>(sel: string) => target.querySelector<T>(sel)!;
  const set = (sel: string, value: string, event = 'input') => {
    const field = el<HTMLInputElement>(sel);
    field.value = value;
    field.dispatchEvent(new Event(event, { bubbles: true }));
    flushSync();
  };
  const submit = async () => {
    el('#project-form').dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    for (let i = 0; i < 5; i++) await Promise.resolve();
    flushSync();
  };
  const submitButton = () => document.querySelector<HTMLButtonElement>('button[form="project-form"]')!;
  return { el, set, submit, submitButton, onsaved, onclose };
}

describe('ProjectForm', () => {
  it('starts a new project in the given category with the documented defaults', async () => {
    invoked.mockResolvedValueOnce({ project: { ...stored, id: 'new' }, reward: null });
    const f = open({ defaultCategoryId: 'c1' });
    expect(f.el<HTMLSelectElement>('#p-cat').value).toBe('c1');
    expect(f.submitButton().disabled).toBe(true);
    f.set('#p-name', '   ');
    expect(f.submitButton().disabled).toBe(true);
    f.set('#p-name', '  Pixel dungeon  ');
    f.set('#p-repo', '   ');
    await f.submit();
    expect(invoked).toHaveBeenCalledTimes(1);
    const [cmd, args] = invoked.mock.calls[0];
    expect(cmd).toBe('project_create');
    const input = (args as { input: Record<string, unknown> }).input;
    expect(Object.keys(input)).toEqual([
      'name', 'description', 'categoryId', 'status', 'priority', 'progress', 'repoUrl', 'storeUrl', 'startedAt', 'dueAt',
    ]);
    expect(input).toEqual({
      name: 'Pixel dungeon',
      description: null,
      categoryId: 'c1',
      status: 'idea',
      priority: 2,
      progress: 0,
      repoUrl: null,
      storeUrl: null,
      startedAt: todayNoon(),
      dueAt: null,
    });
    expect(f.onsaved).toHaveBeenCalledWith({ project: { ...stored, id: 'new' }, reward: null });
    expect(f.onclose).toHaveBeenCalledTimes(1);
  });

  it('sends back a stored progress off the 5-step grid unless the range moved', async () => {
    invoked.mockResolvedValue({ project: stored, reward: null });
    const f = open({ project: stored });
    expect(f.el('label[for="p-progress"]').textContent).toContain('33%');
    f.set('#p-name', 'Roguelike 2');
    f.set('#p-cat', '', 'change');
    await f.submit();
    const first = (invoked.mock.calls[0][1] as { id: string; input: Record<string, unknown> });
    expect(invoked.mock.calls[0][0]).toBe('project_update');
    expect(first.id).toBe('p1');
    expect(first.input).toMatchObject({ name: 'Roguelike 2', progress: 33, categoryId: null, priority: 1, startedAt: null });

    mounted.clear();
    const g = open({ project: stored });
    g.set('#p-progress', '40');
    expect(g.el('label[for="p-progress"]').textContent).toContain('40%');
    await g.submit();
    expect((invoked.mock.calls[1][1] as { input: { progress: unknown } }).input.progress).toBe(40);
  });

  it('stays open with what was typed when the save fails', async () => {
    invoked.mockRejectedValueOnce('Tên dự án không được để trống');
    const f = open({});
    f.set('#p-name', 'Kept');
    await f.submit();
    expect(f.onsaved).not.toHaveBeenCalled();
    expect(f.onclose).not.toHaveBeenCalled();
    expect(f.el<HTMLInputElement>('#p-name').value).toBe('Kept');
    expect(f.submitButton().disabled).toBe(false);
  });
});

describe('ProjectForm dates', () => {
  it('labels both dates visibly and saves nothing while one holds a wrong date', async () => {
    const f = open({});
    for (const id of ['p-start', 'p-due']) {
      const label = document.querySelector<HTMLLabelElement>(`label[for="${id}"]`);
      expect(label?.textContent?.trim()).not.toBe('');
    }
    f.set('#p-name', 'Orbit');
    f.set('#p-due', '31022026');
    f.el('#p-due').dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(f.el<HTMLInputElement>('#p-due').value).toBe('31/02/2026');
    expect(f.submitButton().disabled).toBe(true);
    await f.submit();
    expect(invoked).not.toHaveBeenCalled();
    f.set('#p-due', '28022026');
    expect(f.submitButton().disabled).toBe(false);
  });
});

describe('DuplicateProject', () => {
  it('proposes a copy name, submits it trimmed once, and is usable again afterwards', async () => {
    let finish!: () => void;
    const onduplicate = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const target = document.createElement('div');
    document.body.append(target);
    mounted.mount(DuplicateProject, {
      target,
      props: { projectName: 'Roguelike', taskCount: 4, onduplicate, onclose: vi.fn() },
    });
    flushSync();
    const input = target.querySelector<HTMLInputElement>('#duplicate-project-name')!;
    expect(input.maxLength).toBe(160);
    // The fixture table has no text for the copy name: the key itself shows.
    input.value = '  Roguelike copy ';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const form = target.querySelector('#project-duplicate-form')!;
    form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    flushSync();
    expect(onduplicate).toHaveBeenCalledTimes(1);
    expect(onduplicate).toHaveBeenCalledWith('Roguelike copy');
    const button = document.querySelector<HTMLButtonElement>('button[form="project-duplicate-form"]')!;
    expect(button.disabled).toBe(true);
    finish();
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
    expect(button.disabled).toBe(false);
  });
});
