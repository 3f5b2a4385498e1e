import { afterAll, describe, expect, it, vi } from 'vitest';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn() }));
vi.mock('../shared/i18n', async () => (await import('../shared/testTexts')).fixtureI18nModule());

import type { Category, Page, Project, ProjectFilter } from '../lib/types';
import { projectFixture } from './testProject';
import { dueState, nextSelection, PAGE_SIZE, ProjectList, projectFilter, RequestCounter } from './projectList.svelte';
import { settle } from '../shared/testControls';

function project(i: number): Project {
  return projectFixture({ id: `p${i}`, name: `Project ${i}`, status: 'idea', progress: 0 });
}

interface Call {
  filter: ProjectFilter;
  offset: number;
  limit: number;
  answer: (page: Page<Project> | Error) => void;
}

// A back end whose page answers the test releases one by one, in any order.
function fakeBackend() {
  const calls: Call[] = [];
  const api = {
    categoriesList: vi.fn(async (): Promise<Category[]> => []),
    projectsPage: vi.fn(
      (filter: ProjectFilter, offset: number, limit: number) =>
        new Promise<Page<Project>>((resolve, reject) =>
          calls.push({ filter, offset, limit, answer: (p) => (p instanceof Error ? reject(p) : resolve(p)) }),
        ),
    ),
  };
  const run = async <T,>(action: () => Promise<T>) => {
    try {
      return await action();
    } catch {
      return undefined;
    }
  };
  const list = new ProjectList(api, run);
  return { list, calls, api };
}

function pageOf(from: number, count: number, total: number): Page<Project> {
  return { items: Array.from({ length: count }, (_, k) => project(from + k)), total };
}

describe('the view filter', () => {
  it.each([
    ['all', '', '', false, { categoryId: null, uncategorizedOnly: false, status: null, query: null, includeArchived: false }],
    ['none', 'active', '  ', true, { categoryId: null, uncategorizedOnly: true, status: 'active', query: null, includeArchived: true }],
    ['c1', '', ' rogue ', false, { categoryId: 'c1', uncategorizedOnly: false, status: null, query: 'rogue', includeArchived: false }],
  ])('category %s, status %j, query %j', (category, status, query, archived, expected) => {
    const filter = projectFilter(category, status, query, archived);
    expect(filter).toEqual(expected);
    expect('incompleteOnly' in filter).toBe(false);
  });
});

describe('request numbering', () => {
  it('answers only the newest number', () => {
    const counter = new RequestCounter();
    const a = counter.next();
    const b = counter.next();
    expect([counter.isNewest(a), counter.isNewest(b)]).toEqual([false, true]);
  });

  it('shows only the last of three quick requests, even when an older one answers later', async () => {
    const { list, calls } = fakeBackend();
    for (const q of ['r', 'ro', 'rog']) {
      list.query = q;
      void list.loadPage();
    }
    expect(calls.map((c) => c.filter.query)).toEqual(['r', 'ro', 'rog']);
    calls[2].answer(pageOf(0, 2, 2));
    await settle();
    expect(list.projects.map((p) => p.id)).toEqual(['p0', 'p1']);
    expect(list.loading).toBe(false);
    calls[0].answer(pageOf(10, 5, 5));
    calls[1].answer(new Error('late failure'));
    await settle();
    expect(list.projects.map((p) => p.id)).toEqual(['p0', 'p1']);
    expect(list.total).toBe(2);
  });

  it('drops a next page overtaken by a filter change, flags included', async () => {
    const { list, calls } = fakeBackend();
    void list.loadPage();
    calls[0].answer(pageOf(0, 60, 130));
    await settle();
    void list.loadPage(true);
    expect(list.loadingMore).toBe(true);
    list.status = 'paused';
    void list.loadPage();
    calls[1].answer(pageOf(60, 60, 130));
    await settle();
    expect(list.loadingMore).toBe(true);
    expect(list.projects).toHaveLength(60);
    calls[2].answer(pageOf(500, 3, 3));
    await settle();
    expect(list.projects.map((p) => p.id)).toEqual(['p500', 'p501', 'p502']);
    expect([list.loading, list.loadingMore]).toEqual([false, false]);
  });
});

describe('paging', () => {
  it('pages 130 projects as 60, 120 and 130, then offers no more', async () => {
    const { list, calls } = fakeBackend();
    void list.loadPage();
    calls[0].answer(pageOf(0, 60, 130));
    await settle();
    const seen = [[list.projects.length, list.moreAvailable]];
    for (const [from, count] of [
      [60, 60],
      [120, 10],
    ]) {
      void list.loadPage(true);
      const call = calls.at(-1)!;
      expect([call.offset, call.limit]).toEqual([from, PAGE_SIZE]);
      call.answer(pageOf(from, count, 130));
      await settle();
      seen.push([list.projects.length, list.moreAvailable]);
    }
    expect(seen).toEqual([
      [60, true],
      [120, true],
      [130, false],
    ]);
    expect(new Set(list.projects.map((p) => p.id)).size).toBe(130);
  });

  it('empties the list on a failed first page and keeps it on a failed next page', async () => {
    const { list, calls } = fakeBackend();
    void list.loadPage();
    calls[0].answer(pageOf(0, 60, 61));
    await settle();
    void list.loadPage(true);
    calls[1].answer(new Error('locked'));
    await settle();
    expect([list.projects.length, list.total, list.moreAvailable, list.loadingMore]).toEqual([60, 61, true, false]);
    void list.loadPage();
    calls[2].answer(new Error('locked'));
    await settle();
    expect([list.projects.length, list.total, list.selectedId]).toEqual([0, 0, null]);
  });

  it('counts the sidebar total from the categories and the uncategorised page', async () => {
    const { list, calls, api } = fakeBackend();
    api.categoriesList.mockResolvedValueOnce([
      { itemCount: 4 } as Category,
      { itemCount: 3 } as Category,
    ]);
    const loaded = list.loadCategories();
    await settle();
    expect(calls[0].filter).toEqual({ uncategorizedOnly: true, includeArchived: true });
    expect([calls[0].offset, calls[0].limit]).toEqual([0, 1]);
    calls[0].answer({ items: [], total: 5 });
    await loaded;
    expect([list.uncategorizedCount, list.totalCount]).toEqual([5, 12]);
  });
});

describe('the selection rule', () => {
  const ids = ['a', 'b', 'c'];
  it.each([
    ['no project loaded clears it', [], { selectedId: 'a', pendingId: null }, true, { selectedId: null, pendingId: null }],
    ['none selected takes the first', ids, { selectedId: null, pendingId: null }, true, { selectedId: 'a', pendingId: null }],
    ['a selection that left the list takes the first', ids, { selectedId: 'x', pendingId: null }, false, { selectedId: 'a', pendingId: null }],
    ['a selection still listed stays', ids, { selectedId: 'b', pendingId: null }, true, { selectedId: 'b', pendingId: null }],
    ['an answered pending id wins', ids, { selectedId: 'a', pendingId: 'c' }, true, { selectedId: 'c', pendingId: null }],
    ['a pending id waits for an answer', ids, { selectedId: 'a', pendingId: 'c' }, false, { selectedId: 'a', pendingId: 'c' }],
    ['an answer without the pending id drops it', ids, { selectedId: 'b', pendingId: 'z' }, true, { selectedId: 'b', pendingId: null }],
  ])('%s', (_name, loaded, current, answered, expected) => {
    expect(nextSelection(loaded, current, answered)).toEqual(expected);
  });

  it('selects a new project whose reload was overtaken by a newer request', async () => {
    const { list, calls } = fakeBackend();
    void list.loadPage();
    calls[0].answer(pageOf(0, 3, 3));
    await settle();
    expect(list.selectedId).toBe('p0');
    void list.reloadAndSelect('p9');
    await settle();
    // The status filter changed before the reload answered.
    list.status = '';
    void list.loadPage();
    const pages = calls.filter((c) => c.limit === PAGE_SIZE);
    pages[1].answer(pageOf(0, 3, 3));
    await settle();
    expect(list.selectedId).toBe('p0');
    pages[2].answer({ items: [project(9), ...pageOf(0, 3, 4).items], total: 4 });
    await settle();
    expect(list.selectedId).toBe('p9');
    expect(list.selected?.name).toBe('Project 9');
  });
});

describe('the due row', () => {
  // Set while the table below is built, not only while it runs.
  const savedTz = process.env.TZ;
  process.env.TZ = 'Europe/Berlin';
  afterAll(() => {
    if (savedTz === undefined) delete process.env.TZ;
    else process.env.TZ = savedTz;
  });

  const noon = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12).getTime();
  it('runs in a zone with clock changes', () => {
    // Winter and summer offsets differ: the zone really is Berlin.
    expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(-60);
    expect(new Date(2026, 6, 15).getTimezoneOffset()).toBe(-120);
  });
  it.each([
    ['due yesterday', noon(2026, 3, 28), noon(2026, 3, 29), { kind: 'overdue', days: 1 }],
    ['due today late in the day', new Date(2026, 2, 29, 23, 30).getTime(), new Date(2026, 2, 29, 0, 10).getTime(), { kind: 'today', days: 0 }],
    ['across the spring change', noon(2026, 4, 1), new Date(2026, 2, 28, 23, 0).getTime(), { kind: 'remaining', days: 4 }],
    ['across the autumn change', noon(2026, 10, 26), new Date(2026, 9, 24, 0, 30).getTime(), { kind: 'remaining', days: 2 }],
    ['overdue across the autumn change', noon(2026, 10, 20), noon(2026, 10, 27), { kind: 'overdue', days: 7 }],
  ])('%s', (_name, due, now, expected) => {
    expect(dueState(due, now)).toEqual(expected);
  });
  it('has no row without a due date', () => {
    expect(dueState(null)).toBeNull();
  });
});
