// Day arithmetic for the calendar popup. Every day is the instant of its local
// noon; steps go through the local calendar, never by adding 24 h.

export const GRID_CELLS = 42;

function at(ms: number): Date {
  return new Date(ms);
}

/** Local noon of year, month (0..11), day; the day may overflow into the next month. */
export function noonFromParts(year: number, month: number, day: number): number {
  const d = new Date(year, month, day, 12, 0, 0, 0);
  if (year >= 0 && year < 100) d.setFullYear(year);
  return d.getTime();
}

export function addDays(ms: number, days: number): number {
  const d = at(ms);
  return noonFromParts(d.getFullYear(), d.getMonth(), d.getDate() + days);
}

/** The same day of the month `months` later, or that month's last day when it is shorter. */
export function addMonths(ms: number, months: number): number {
  const d = at(ms);
  const target = d.getMonth() + months;
  const lastDay = new Date(d.getFullYear(), target + 1, 0, 12).getDate();
  return noonFromParts(d.getFullYear(), target, Math.min(d.getDate(), lastDay));
}

/** 0 for Monday .. 6 for Sunday. */
export function mondayIndex(ms: number): number {
  return (at(ms).getDay() + 6) % 7;
}

export function weekStart(ms: number): number {
  return addDays(ms, -mondayIndex(ms));
}

export function weekEnd(ms: number): number {
  return addDays(ms, 6 - mondayIndex(ms));
}

/** The 42 days shown for a month (0..11): from the Monday on or before the 1st. */
export function monthGrid(year: number, month: number): number[] {
  const offset = mondayIndex(noonFromParts(year, month, 1));
  return Array.from({ length: GRID_CELLS }, (_, i) => noonFromParts(year, month, 1 - offset + i));
}
