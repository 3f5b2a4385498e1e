// The calendar dialog's month grid and its loading. Days are local calendar
// dates: the window spans 42 dates, which is not always 42 × 24 h.
import type { CalendarItem } from '../lib/types';
import { RequestCounter } from './projectList.svelte';

export const GRID_DAYS = 42;

/** Local midnight of the 1st of the month that holds `ms`. */
export function monthOf(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), 1).getTime();
}

/** Local midnight of the 1st of the month `step` months from the one starting at `month`. */
export function shiftMonth(month: number, step: number): number {
  const d = new Date(month);
  return new Date(d.getFullYear(), d.getMonth() + step, 1).getTime();
}

/** The 42 local midnights shown for the month starting at `month`, from the Monday on or before its 1st. */
export function gridDays(month: number): Date[] {
  const first = new Date(month);
  const back = (first.getDay() + 6) % 7;
  return Array.from(
    { length: GRID_DAYS },
    (_, i) => new Date(first.getFullYear(), first.getMonth(), 1 - back + i),
  );
}

/** The request window [grid start, local midnight 42 dates later) in epoch ms. */
export function requestWindow(month: number): { from: number; to: number } {
  const start = gridDays(month)[0];
  const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + GRID_DAYS);
  return { from: start.getTime(), to: end.getTime() };
}

/** The local date of an instant, as a key to match items to grid days. */
export function dayKey(value: number | Date): string {
  const d = value instanceof Date ? value : new Date(value);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

/** Items by the local date of their `at`, each day keeping the list's order. */
export function itemsByDay(items: readonly CalendarItem[]): Map<string, CalendarItem[]> {
  const days = new Map<string, CalendarItem[]>();
  for (const item of items) {
    const key = dayKey(item.at);
    const list = days.get(key);
    if (list) list.push(item);
    else days.set(key, [item]);
  }
  return days;
}

export type Fetch = (from: number, to: number) => Promise<CalendarItem[] | true | null | undefined>;

/**
 * The dialog's items and its loading flag. Requests are numbered: only the newest
 * answer replaces the items and only the newest clears the flag, so a slow answer
 * for a month already left never overwrites the month shown.
 */
export class CalendarLoader {
  items: CalendarItem[] = $state([]);
  loading = $state(false);
  readonly #requests = new RequestCounter();
  readonly #fetch: Fetch;

  constructor(fetch: Fetch) {
    this.#fetch = fetch;
  }

  async load(month: number): Promise<void> {
    const n = this.#requests.next();
    const { from, to } = requestWindow(month);
    this.loading = true;
    let answer: CalendarItem[] = [];
    try {
      const result = await this.#fetch(from, to);
      if (Array.isArray(result)) answer = result;
    } catch {
      answer = [];
    }
    if (!this.#requests.isNewest(n)) return;
    this.items = answer;
    this.loading = false;
  }
}
