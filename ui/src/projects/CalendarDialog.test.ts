// The calendar dialog's items over a mocked command layer: each a button named by its kind and
// title, a Tab stop of its own, in the cell of its day.
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';

type Fn = (...args: never[]) => unknown;
const h = vi.hoisted(() => ({ api: {} as Record<string, Mock<Fn>> }));

vi.mock('../lib/commands', async () => ({
  CommandApi: (await import('../shared/testCommandApi')).commandApiProxy(() => h.api),
}));

import { i18n } from '../shared/i18n';
import type { CalendarItem } from '../lib/types';
import CalendarDialog from './CalendarDialog.svelte';
import { settle } from '../shared/testControls';
import { all, show, unshow } from '../shared/testDom';
import { dayKey } from './calendarMonth.svelte';

const today = new Date();
today.setHours(12, 0, 0, 0);
const ITEMS: CalendarItem[] = [
  { kind: 'project', id: 'p1', title: 'Hải đăng', at: today.getTime(), done: false },
  { kind: 'task', id: 't1', title: 'Vẽ bản đồ', at: today.getTime(), done: true },
  { kind: 'note', id: 'n1', title: '  ', at: today.getTime(), done: false },
];

beforeEach(() => {
  i18n.locale = 'en';
  h.api = { calendarItems: vi.fn(async () => ITEMS) };
});

afterEach(unshow);

describe('CalendarDialog items', () => {
  it('are buttons named by kind and title, each a Tab stop, in the cell of their day', async () => {
    show(CalendarDialog, { onclose: () => {} });
    await settle();
    const items = all<HTMLElement>('.calendar .item');
    expect(
      items.map((el) => ({
        tag: el.tagName,
        type: el.getAttribute('type'),
        name: el.getAttribute('aria-label'),
        tab: el.tabIndex,
        day: el.closest<HTMLElement>('.day')?.dataset.day,
        done: el.classList.contains('done'),
      })),
    ).toEqual(
      (
        [
          ['Project · Hải đăng', false],
          ['Task · Vẽ bản đồ', true],
          ['Note · (untitled)', false],
        ] as const
      ).map(([name, done]) => ({ tag: 'BUTTON', type: 'button', name, tab: 0, day: dayKey(today), done })),
    );
    // the whole title is in the face the item shows over the grid
    expect(items.map((el) => el.querySelector('.face .item-title')?.textContent)).toEqual(['Hải đăng', 'Vẽ bản đồ', '(untitled)']);
  });
});
