import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { CalendarItem } from '../lib/types';
import { CalendarLoader, dayKey, gridDays, itemsByDay, monthOf, requestWindow, shiftMonth } from './calendarMonth.svelte';

const HOUR = 3600_000;

function inZone(zone: string) {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });
}

const item = (id: string, at: number, kind = 'task'): CalendarItem => ({ kind, id, title: id, at, done: false });

describe('in Europe/Berlin', () => {
  inZone('Europe/Berlin');

  it('runs in a zone with clock changes', () => {
    expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(-60);
    expect(new Date(2026, 6, 15).getTimezoneOffset()).toBe(-120);
  });

  it('asks for the 42 dates of March across the spring change, one hour short of 42 × 24 h', () => {
    // 1 March 2026 is a Sunday: the grid starts on Monday 23 February.
    const march = new Date(2026, 2, 1).getTime();
    const { from, to } = requestWindow(march);
    expect(new Date(from).toISOString()).toBe('2026-02-22T23:00:00.000Z');
    expect(new Date(to).toISOString()).toBe('2026-04-05T22:00:00.000Z');
    expect(to - from).toBe(42 * 24 * HOUR - HOUR);
  });

  it('asks for October across the autumn change, one hour longer', () => {
    const { from, to } = requestWindow(new Date(2026, 9, 1).getTime());
    expect(new Date(from).toISOString()).toBe('2026-09-27T22:00:00.000Z');
    expect(to - from).toBe(42 * 24 * HOUR + HOUR);
  });

  it('lays out 42 local midnights from the Monday on or before the 1st', () => {
    const march = gridDays(new Date(2026, 2, 1).getTime());
    expect(march).toHaveLength(42);
    expect(march.map(dayKey).slice(0, 7)).toEqual(['2026-2-23', '2026-2-24', '2026-2-25', '2026-2-26', '2026-2-27', '2026-2-28', '2026-3-1']);
    expect(march.every((d) => d.getHours() === 0 && d.getDay() === [1, 2, 3, 4, 5, 6, 0][march.indexOf(d) % 7])).toBe(true);
    expect(dayKey(march[41])).toBe('2026-4-5');
    // June 2026 starts on a Monday: the grid starts on the 1st and ends 12 days into July.
    const june = gridDays(new Date(2026, 5, 1).getTime());
    expect(dayKey(june[0])).toBe('2026-6-1');
    expect(dayKey(june[41])).toBe('2026-7-12');
  });

  it('places items at the edges of the local day, around the clock change', () => {
    const items = [
      item('midnight', new Date(2026, 2, 29, 0, 0).getTime()),
      item('late', new Date(2026, 2, 29, 23, 59).getTime()),
      item('next', new Date(2026, 2, 30, 0, 0).getTime()),
    ];
    const days = itemsByDay(items);
    expect(days.get('2026-3-29')!.map((i) => i.id)).toEqual(['midnight', 'late']);
    expect(days.get('2026-3-30')!.map((i) => i.id)).toEqual(['next']);
  });
});

describe('in Asia/Ho_Chi_Minh', () => {
  inZone('Asia/Ho_Chi_Minh');

  it('asks for exactly 42 × 24 h of March, from local midnight', () => {
    const { from, to } = requestWindow(new Date(2026, 2, 1).getTime());
    expect(new Date(from).toISOString()).toBe('2026-02-22T17:00:00.000Z');
    expect(new Date(to).toISOString()).toBe('2026-04-05T17:00:00.000Z');
    expect(to - from).toBe(42 * 24 * HOUR);
  });

  it('places an item by its local date, not its UTC date', () => {
    // 23:30 on 10 March in Ho Chi Minh City is 16:30 UTC; 06:00 on 11 March is 23:00 UTC on the 10th.
    const days = itemsByDay([item('a', Date.UTC(2026, 2, 10, 16, 30)), item('b', Date.UTC(2026, 2, 10, 23, 0))]);
    expect(days.get('2026-3-10')!.map((i) => i.id)).toEqual(['a']);
    expect(days.get('2026-3-11')!.map((i) => i.id)).toEqual(['b']);
  });

  it('moves between months and years', () => {
    const jan = new Date(2026, 0, 1).getTime();
    expect(dayKey(shiftMonth(jan, -1))).toBe('2025-12-1');
    expect(dayKey(shiftMonth(new Date(2025, 11, 1).getTime(), 1))).toBe('2026-1-1');
    expect(dayKey(monthOf(new Date(2026, 6, 31, 23, 59).getTime()))).toBe('2026-7-1');
  });
});

describe('loading', () => {
  function deferredFetch() {
    const calls: { from: number; answer: (v: CalendarItem[] | undefined) => void }[] = [];
    const fetch = (from: number) =>
      new Promise<CalendarItem[] | undefined>((resolve) => calls.push({ from, answer: resolve }));
    return { calls, loader: new CalendarLoader(fetch) };
  }

  it('shows only the newest answer and only the newest clears loading', async () => {
    const { calls, loader } = deferredFetch();
    const march = new Date(2026, 2, 1).getTime();
    const april = shiftMonth(march, 1);
    const first = loader.load(march);
    const second = loader.load(april);
    expect(calls.map((c) => c.from)).toEqual([requestWindow(march).from, requestWindow(april).from]);
    expect(loader.loading).toBe(true);
    calls[1].answer([item('april', april)]);
    await second;
    expect(loader.items.map((i) => i.id)).toEqual(['april']);
    expect(loader.loading).toBe(false);
    // The older month answers late: it neither replaces April nor raises anything.
    calls[0].answer([item('march', march)]);
    await first;
    expect(loader.items.map((i) => i.id)).toEqual(['april']);
    expect(loader.loading).toBe(false);
  });

  it('keeps loading while a newer request is out, and empties the grid on a failure', async () => {
    const { calls, loader } = deferredFetch();
    const march = new Date(2026, 2, 1).getTime();
    const first = loader.load(march);
    const second = loader.load(shiftMonth(march, -1));
    calls[0].answer([item('march', march)]);
    await first;
    expect(loader.loading).toBe(true);
    expect(loader.items).toEqual([]);
    calls[1].answer(undefined);
    await second;
    expect(loader.items).toEqual([]);
    expect(loader.loading).toBe(false);
  });
});
