import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SEARCH_DELAY_MS, SearchCounter, type SearchApi } from './search.svelte';
import { advance } from '../shared/testControls';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

interface Pending {
  query: string;
  resolve: (total: number) => void;
  reject: (error: unknown) => void;
}

/** Count requests that the test answers by hand, in any order. */
function manualApi() {
  const projects: Pending[] = [];
  const notes: Pending[] = [];
  const make = (list: Pending[]) =>
    vi.fn((filter: { query?: string | null; includeArchived?: boolean }, offset: number, limit: number) => {
      expect([filter.includeArchived, offset, limit]).toEqual([true, 0, 1]);
      return new Promise<{ items: unknown[]; total: number }>((resolve, reject) => {
        list.push({ query: filter.query ?? '', resolve: (total) => resolve({ items: [], total }), reject });
      });
    });
  const api = { projectsPage: make(projects), notesPage: make(notes) } satisfies SearchApi;
  return { api, projects, notes };
}

describe('search counts', () => {
  it('sends one pair of requests after the last key and shows their totals', async () => {
    const { api, projects, notes } = manualApi();
    const counter = new SearchCounter(api);
    for (const text of ['a', 'ab', 'abc']) {
      counter.update(text, true);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(api.projectsPage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 100);
    expect(api.projectsPage).toHaveBeenCalledTimes(1);
    expect(api.notesPage).toHaveBeenCalledTimes(1);
    expect(projects[0].query).toBe('abc');
    projects[0].resolve(3);
    notes[0].resolve(0);
    await advance();
    expect(counter.counts).toEqual({ projects: 3, notes: 0 });
  });

  it('trims the text it asks for, and shows nothing for blank text', async () => {
    const { api, projects } = manualApi();
    const counter = new SearchCounter(api);
    counter.update('   ', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 2);
    expect(api.projectsPage).not.toHaveBeenCalled();
    expect(counter.counts).toBeNull();
    counter.update('  web ', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(projects[0].query).toBe('web');
  });

  it.each([
    ['the text changed', (c: SearchCounter) => c.update('abcd', true)],
    ['the text was cleared', (c: SearchCounter) => c.update('', true)],
    ['the frame locked', (c: SearchCounter) => c.update('abc', false)],
  ])('drops answers that arrive after %s', async (_name, change) => {
    const { api, projects, notes } = manualApi();
    const counter = new SearchCounter(api);
    counter.update('abc', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    change(counter);
    projects[0].resolve(5);
    notes[0].resolve(6);
    await advance();
    expect(counter.counts).toBeNull();
  });

  it('keeps the earlier counts while a newer request is pending, and drops an overtaken answer', async () => {
    const { api, projects, notes } = manualApi();
    const counter = new SearchCounter(api);
    counter.update('ab', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    projects[0].resolve(2);
    notes[0].resolve(2);
    await advance();
    counter.update('abc', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    counter.update('abcd', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(counter.counts).toEqual({ projects: 2, notes: 2 });
    // the newest answers first, then the overtaken ones
    projects[2].resolve(4);
    notes[2].resolve(1);
    await advance();
    projects[1].resolve(9);
    notes[1].resolve(9);
    await advance();
    expect(counter.counts).toEqual({ projects: 4, notes: 1 });
  });

  it('removes the counts when the latest request fails, but not for a stale failure', async () => {
    const { api, projects, notes } = manualApi();
    const counter = new SearchCounter(api);
    counter.update('x', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    projects[0].resolve(1);
    notes[0].resolve(1);
    await advance();
    counter.update('xy', true);
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    counter.update('xyz', true);
    projects[1].reject('Ứng dụng đang bị khóa');
    await advance();
    expect(counter.counts).toEqual({ projects: 1, notes: 1 });
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    notes[2].reject('db error');
    await advance();
    expect(counter.counts).toBeNull();
  });

  it('sends nothing once disposed', async () => {
    const { api } = manualApi();
    const counter = new SearchCounter(api);
    counter.update('abc', true);
    counter.dispose();
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 2);
    expect(api.projectsPage).not.toHaveBeenCalled();
  });
});
