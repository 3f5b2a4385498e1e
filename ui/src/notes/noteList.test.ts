// The Notes tab's list logic: date ranges in a zone with clock changes,
// filters, headings, the selection rule and numbered loads.
process.env.TZ = 'Europe/Berlin';

import { describe, expect, it } from 'vitest';
import type { NoteListItem, Page } from '../lib/types';
import { buildFilter, headings, ListLoader, rangeStart, resolveSelection, type DateRange } from './noteList';

const utc = (y: number, mo: number, d: number, h = 0) => Date.UTC(y, mo - 1, d, h);

describe('rangeStart', () => {
  const cases: { what: string; now: number; range: DateRange; start: number | null }[] = [
    // 31 March 2026, 10:00 CEST; the clocks went forward on the 29th
    { what: '7 days over the spring change', now: utc(2026, 3, 31, 8), range: '7d', start: utc(2026, 3, 24, 23) },
    { what: 'month begun before the spring change', now: utc(2026, 3, 31, 8), range: 'month', start: utc(2026, 2, 28, 23) },
    // 27 October 2026, 10:00 CET; the clocks went back on the 25th
    { what: '7 days over the autumn change', now: utc(2026, 10, 27, 9), range: '7d', start: utc(2026, 10, 20, 22) },
    { what: 'month begun in summer time', now: utc(2026, 10, 27, 9), range: 'month', start: utc(2026, 9, 30, 22) },
    { what: 'year', now: utc(2026, 10, 27, 9), range: 'year', start: utc(2025, 12, 31, 23) },
    { what: 'just after midnight counts today as the first of 7 days', now: utc(2026, 3, 30, 22), range: '7d', start: utc(2026, 3, 24, 23) },
    { what: 'all', now: utc(2026, 3, 31, 8), range: 'all', start: null },
  ];
  it.each(cases)('$what', ({ now, range, start }) => {
    expect(rangeStart(range, now)).toBe(start);
  });
});

describe('buildFilter', () => {
  const base = { category: 'all', projectId: null, query: '', range: 'all' as DateRange, pinnedOnly: false, includeArchived: false };
  it('maps the choices; blank queries are no search; toDate is never sent', () => {
    expect(buildFilter({ ...base, query: '   ' })).toEqual({
      categoryId: null,
      uncategorizedOnly: false,
      projectId: null,
      query: null,
      pinnedOnly: false,
      includeArchived: false,
      fromDate: null,
    });
    const f = buildFilter({ ...base, category: 'none', query: '  ghi chu ', projectId: 'p', range: '7d', pinnedOnly: true }, utc(2026, 3, 31, 8));
    expect(f).toMatchObject({ categoryId: null, uncategorizedOnly: true, query: 'ghi chu', projectId: 'p', pinnedOnly: true, fromDate: utc(2026, 3, 24, 23) });
    expect(f).not.toHaveProperty('toDate');
    expect(buildFilter({ ...base, category: 'c1' })).toMatchObject({ categoryId: 'c1', uncategorizedOnly: false });
  });
});

function item(id: string, pinned: boolean, noteDate: number | null): NoteListItem {
  return { id, categoryId: null, projectId: null, title: id, snippet: '', isPinned: pinned, noteDate, archivedAt: null, updatedAt: 1 };
}

describe('headings', () => {
  // local dates: 31 Mar late evening and 1 Apr are different months in Berlin though 1 Apr 00:30 CEST is still 31 Mar in UTC
  const list = [
    item('p1', true, utc(2026, 3, 10, 12)),
    item('p2', true, null),
    item('m1', false, utc(2026, 3, 31, 22, ) + 30 * 60_000), // 1 April 00:30 CEST
    item('m2', false, utc(2026, 4, 1, 10)),
    item('m3', false, utc(2026, 3, 31, 20)), // 31 March 22:00 CEST
    item('m4', false, utc(2026, 3, 10, 12)), // same month as pinned p1: a group of its own below
    item('n1', false, null),
    item('n2', false, null),
  ];
  it('gives one pinned group, one group per local month and a final no-date group', () => {
    const kinds = headings(list, false).map((h) => (h === null ? '-' : h.kind === 'month' ? `month ${new Date(h.at).getMonth() + 1}` : h.kind));
    expect(kinds).toEqual(['pinned', '-', 'month 4', '-', 'month 3', '-', 'none', '-']);
  });
  it('gives no headings while searching', () => {
    expect(headings(list, true).every((h) => h === null)).toBe(true);
  });
  it('starts with a month heading when nothing is pinned', () => {
    expect(headings([item('a', false, utc(2026, 1, 5, 12))], false)[0]).toEqual({ kind: 'month', at: utc(2026, 1, 5, 12) });
  });
});

describe('resolveSelection', () => {
  const items = [item('a', false, null), item('b', false, null)];
  const cases: { what: string; items: NoteListItem[]; selected: string | null; held: string | null; next: string | null }[] = [
    { what: 'no selection opens the first note', items, selected: null, held: null, next: 'a' },
    { what: 'a listed selection stays', items, selected: 'b', held: null, next: 'b' },
    { what: 'a selection outside the list moves to the first', items, selected: 'x', held: null, next: 'a' },
    { what: 'the held note stays outside the list', items, selected: 'x', held: 'x', next: 'x' },
    { what: 'the held note stays when the list is empty', items: [], selected: 'x', held: 'x', next: 'x' },
    { what: 'an empty list clears the selection', items: [], selected: 'a', held: null, next: null },
    { what: 'a hold of another note does not keep the selection', items, selected: 'x', held: 'y', next: 'a' },
  ];
  it.each(cases)('$what', (c) => expect(resolveSelection(c.items, c.selected, c.held)).toBe(c.next));
});

describe('ListLoader', () => {
  function deferred() {
    let resolve!: (p: Page<NoteListItem>) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<Page<NoteListItem>>((ok, fail) => ((resolve = ok), (reject = fail)));
    return { promise, resolve, reject };
  }
  const page = (ids: string[], total: number) => ({ items: ids.map((id) => item(id, false, null)), total });

  it('takes only the newest answer, appends load-more pages at the held offset, and keeps them on a failed load-more', async () => {
    const asked: number[] = [];
    const answers: ReturnType<typeof deferred>[] = [];
    const failures: unknown[] = [];
    const loader = new ListLoader(
      (_f, offset) => {
        asked.push(offset);
        const d = deferred();
        answers.push(d);
        return d.promise;
      },
      () => {},
      (e) => failures.push(e),
    );
    const older = loader.load({ query: 'g' });
    const newer = loader.load({ query: 'gh' });
    answers[1].resolve(page(['new'], 130));
    answers[0].resolve(page(['old'], 1));
    await Promise.all([older, newer]);
    expect(loader.state.items.map((i) => i.id)).toEqual(['new']);
    expect(loader.state).toMatchObject({ total: 130, loading: false });

    const more = loader.load({ query: 'gh' }, true);
    expect(loader.state.loadingMore).toBe(true);
    answers[2].resolve(page(['new2'], 130));
    await more;
    expect(loader.state.items.map((i) => i.id)).toEqual(['new', 'new2']);

    const failing = loader.load({ query: 'gh' }, true);
    answers[3].reject('Lỗi cơ sở dữ liệu: x');
    await failing;
    expect(loader.state.items).toHaveLength(2);
    expect(loader.state.loadingMore).toBe(false);
    expect(asked).toEqual([0, 0, 1, 2]);

    const reset = loader.load({});
    answers[4].reject('Lỗi cơ sở dữ liệu: y');
    await reset;
    expect(loader.state).toMatchObject({ items: [], total: 0, loading: false });
    expect(failures).toEqual(['Lỗi cơ sở dữ liệu: x', 'Lỗi cơ sở dữ liệu: y']);
  });

  it('drops a deleted note at once, so the reload that follows never shows or selects it', async () => {
    const answers: ReturnType<typeof deferred>[] = [];
    const shown: string[][] = [];
    const loader = new ListLoader(
      () => {
        const d = deferred();
        answers.push(d);
        return d.promise;
      },
      (state) => shown.push(state.items.map((i) => i.id)),
      () => {},
    );
    const first = loader.load({});
    answers[0].resolve(page(['a', 'b', 'c'], 3));
    await first;
    loader.remove('zz');
    expect(loader.state).toMatchObject({ total: 3 });
    shown.length = 0;
    loader.remove('a');
    const reload = loader.load({});
    expect(resolveSelection(loader.state.items, null, null)).toBe('b');
    answers[1].resolve(page(['b', 'c'], 2));
    await reload;
    expect(shown).toEqual([['b', 'c'], ['b', 'c'], ['b', 'c']]);
    expect(loader.state.total).toBe(2);
  });
});
