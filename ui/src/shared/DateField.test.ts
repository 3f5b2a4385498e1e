import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('./i18n', async () => (await import('./testTexts')).fixtureI18nModule());
vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn() }));

import DateField from './DateField.svelte';
import { i18n } from './i18n';
import { appearance } from './appearance.svelte';
import { mountPerTest, reactiveProps } from './testProps.svelte';

const noon = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12).getTime();
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

const mounted = mountPerTest();

function setup(value: number | null, props: Record<string, unknown> = {}, locale = 'en') {
  i18n.locale = locale as typeof i18n.locale;
  const onchange = vi.fn();
  const target = document.createElement('div');
  document.body.append(target);
  const all = reactiveProps<Record<string, unknown>>({ value, onchange, ...props });
  mounted.mount(DateField, { target, props: all as never });
  flushSync();
  const input = target.querySelector<HTMLInputElement>('input')!;
  const calButton = target.querySelector<HTMLButtonElement>('button.cal')!;
  const popup = () => target.querySelector<HTMLElement>('.popup');
  const focusedDay = () => Number(popup()!.querySelector<HTMLElement>('button.day[tabindex="0"]')!.dataset.ms);
  const title = () => popup()!.querySelector('.month')!.textContent!.trim();
  return { target, input, calButton, popup, focusedDay, title, onchange, props: all };
}

function type(input: HTMLInputElement, value: string) {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function press(target: EventTarget, key: string, init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  flushSync();
  return event;
}

async function openCalendar(f: ReturnType<typeof setup>) {
  f.calButton.click();
  flushSync();
  await frame();
}

describe('typing', () => {
  it('shapes digits in the language\'s order (English: mm/dd/yyyy) and commits only with the eighth digit', () => {
    const f = setup(null);
    const shown: string[] = [];
    let text = '';
    for (const digit of '12032024') {
      text = f.input.value + digit;
      type(f.input, text);
      shown.push(f.input.value);
      if (shown.length < 8) expect(f.onchange).not.toHaveBeenCalled();
    }
    expect(shown).toEqual(['1', '12', '12/0', '12/03', '12/03/2', '12/03/20', '12/03/202', '12/03/2024']);
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2024, 12, 3));
  });

  it.each([
    ['a day the calendar lacks', '31022024', '31/02/2024'],
    ['a partial date', '1203', '12/03'],
  ])('keeps %s as typed on leaving, marked invalid, until it is corrected', (_, digits, shown) => {
    const onvalidity = vi.fn();
    const f = setup(noon(2024, 1, 5), { onvalidity });
    const marked = () => [
      f.target.querySelector('.box')!.classList.contains('invalid'),
      f.input.getAttribute('aria-invalid'),
      f.target.querySelector('.invalid-note')?.textContent ?? null,
    ];
    type(f.input, digits);
    f.input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(f.input.value).toBe(shown);
    expect(marked()).toEqual([true, 'true', 'Not a valid date']);
    expect(f.input.getAttribute('aria-describedby')).toBe(f.target.querySelector('.invalid-note')!.id);
    expect(f.onchange).not.toHaveBeenCalled();
    expect(onvalidity.mock.calls).toEqual([[false]]);
    type(f.input, '12032024');
    f.input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(marked()).toEqual([false, 'false', null]);
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2024, 12, 3));
    expect(onvalidity.mock.calls).toEqual([[false], [true]]);
  });

  it('commits null when every digit is gone, which is valid', () => {
    const f = setup(noon(2024, 1, 5));
    type(f.input, '1203');
    f.input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    type(f.input, '');
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(null);
    expect(f.target.querySelector('.box')!.classList.contains('invalid')).toBe(false);
  });

  it('keeps only the digits of a pasted ISO date, which then is no date', () => {
    const f = setup(null);
    type(f.input, '2024-03-12');
    expect(f.input.value).toBe('20/24/0312');
    expect(f.onchange).not.toHaveBeenCalled();
    expect(f.target.querySelector('.box')!.classList.contains('invalid')).toBe(true);
  });
});

describe('the language\'s own order', () => {
  // a date is typed back as every other date of the page draws it
  it.each([
    ['vi', 'dd/mm/yyyy', '01122026', '01/12/2026'],
    ['en', 'mm/dd/yyyy', '12012026', '12/01/2026'],
    ['ja', 'yyyy/mm/dd', '20261201', '2026/12/01'],
    ['ko', 'yyyy. mm. dd.', '20261201', '2026. 12. 01'],
    ['de', 'dd.mm.yyyy', '01122026', '01.12.2026'],
    ['fr', 'dd/mm/yyyy', '01122026', '01/12/2026'],
    ['th', 'dd/mm/yyyy', '01122569', '01/12/2569'],
  ])('%s offers %j, and its digits typed give 1 December 2026', (locale, placeholder, digits, shown) => {
    const f = setup(null, {}, locale);
    expect(f.input.placeholder).toBe(placeholder);
    expect(f.input.maxLength).toBe(placeholder.length);
    type(f.input, digits);
    expect(f.input.value).toBe(shown);
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2026, 12, 1));
    // a day picked from outside shows as the language draws it
    f.props.value = noon(2026, 11, 7);
    flushSync();
    expect(f.input.value).toBe(new Intl.DateTimeFormat(i18n.intlLocale, { year: 'numeric', month: '2-digit', day: '2-digit' }).format(noon(2026, 11, 7)));
  });

  it('takes a Gregorian year typed in Thai for no date, not a day of 1483', () => {
    const f = setup(noon(2026, 12, 1), {}, 'th');
    type(f.input, '17122026');
    expect(f.input.value).toBe('17/12/2026');
    expect(f.target.querySelector('.box')!.classList.contains('invalid')).toBe(true);
    f.input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(f.onchange).not.toHaveBeenCalled();
    type(f.input, '17122569');
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2026, 12, 17));
  });

  it('redraws its day in a language chosen while it shows, and keeps a text being corrected', () => {
    const f = setup(noon(2026, 12, 1));
    expect(f.input.value).toBe('12/01/2026');
    i18n.locale = 'ja';
    flushSync();
    expect([f.input.value, f.input.placeholder]).toEqual(['2026/12/01', 'yyyy/mm/dd']);
    type(f.input, '202613');
    f.input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    i18n.locale = 'vi';
    flushSync();
    expect(f.input.value).toBe('2026/13');
    expect(f.onchange).not.toHaveBeenCalled();
  });
});

describe('calendar keyboard and month navigation', () => {
  it('opens on the committed day and moves by days, weeks and week ends', async () => {
    const f = setup(noon(2024, 3, 13)); // a Wednesday
    await openCalendar(f);
    expect(f.calButton.getAttribute('aria-expanded')).toBe('true');
    expect(f.popup()!.id).toBe(f.calButton.getAttribute('aria-controls'));
    expect(f.title()).toBe('March 2024');
    expect(f.popup()!.querySelectorAll('button.day')).toHaveLength(42);
    expect(f.focusedDay()).toBe(noon(2024, 3, 13));
    expect(document.activeElement).toBe(f.popup()!.querySelector('button.day[tabindex="0"]'));

    const steps: [string, KeyboardEventInit, number][] = [
      ['ArrowRight', {}, noon(2024, 3, 14)],
      ['ArrowLeft', {}, noon(2024, 3, 13)],
      ['ArrowDown', {}, noon(2024, 3, 20)],
      ['ArrowUp', {}, noon(2024, 3, 13)],
      ['Home', {}, noon(2024, 3, 11)],
      ['End', {}, noon(2024, 3, 17)],
      ['ArrowDown', {}, noon(2024, 3, 24)],
      ['ArrowDown', {}, noon(2024, 3, 31)],
      ['ArrowRight', {}, noon(2024, 4, 1)],
    ];
    for (const [key, init, expected] of steps) {
      const event = press(document.activeElement!, key, init);
      expect(event.defaultPrevented).toBe(true);
      await frame();
      expect(f.focusedDay()).toBe(expected);
      expect(document.activeElement).toBe(f.popup()!.querySelector(`button.day[data-ms="${expected}"]`));
    }
    expect(f.title()).toBe('April 2024');
    expect(f.onchange).not.toHaveBeenCalled();
  });

  it('moves by months to the last day of a shorter month, and by years with Shift', async () => {
    const f = setup(noon(2024, 1, 31));
    await openCalendar(f);
    press(document.activeElement!, 'PageDown');
    await frame();
    expect(f.focusedDay()).toBe(noon(2024, 2, 29));
    expect(f.title()).toBe('February 2024');
    press(document.activeElement!, 'PageUp');
    await frame();
    expect(f.focusedDay()).toBe(noon(2024, 1, 29));
    press(document.activeElement!, 'PageUp', { shiftKey: true });
    await frame();
    expect(f.focusedDay()).toBe(noon(2023, 1, 29));
    press(document.activeElement!, 'PageDown', { shiftKey: true });
    await frame();
    expect(f.focusedDay()).toBe(noon(2024, 1, 29));
  });

  it('moves with the header buttons', async () => {
    const f = setup(noon(2024, 3, 31));
    await openCalendar(f);
    const nav = (label: string) => f.popup()!.querySelector<HTMLButtonElement>(`button.nav[aria-label="${label}"]`)!;
    nav('Next month').click();
    flushSync();
    expect(f.focusedDay()).toBe(noon(2024, 4, 30));
    nav('Previous year').click();
    flushSync();
    expect(f.focusedDay()).toBe(noon(2023, 4, 30));
    nav('Next year').click();
    nav('Previous month').click();
    flushSync();
    expect(f.focusedDay()).toBe(noon(2024, 3, 30));
  });

  it('starts the grid on the Monday on or before the 1st and picks a day of another month unchanged', async () => {
    const f = setup(noon(2024, 3, 13));
    await openCalendar(f);
    const days = [...f.popup()!.querySelectorAll<HTMLButtonElement>('button.day')];
    expect(Number(days[0].dataset.ms)).toBe(noon(2024, 2, 26));
    expect(days[0].classList.contains('outside')).toBe(true);
    expect(days.find((d) => d.classList.contains('selected'))!.dataset.ms).toBe(String(noon(2024, 3, 13)));
    days[0].click();
    flushSync();
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2024, 2, 26));
    expect(f.input.value).toBe('02/26/2024');
    expect(f.popup()).toBeNull();
  });

  it('closes on Esc without letting a surrounding dialog see it', async () => {
    const f = setup(noon(2024, 3, 13));
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    await openCalendar(f);
    const event = press(document.activeElement!, 'Escape');
    window.removeEventListener('keydown', outer);
    expect(event.defaultPrevented).toBe(true);
    expect(outer).not.toHaveBeenCalled();
    expect(f.popup()).toBeNull();
    expect(document.activeElement).toBe(f.calButton);
  });

  it('opens on today with nothing selected and the clear button disabled', async () => {
    const f = setup(null);
    await openCalendar(f);
    const today = new Date();
    const todayNoon = noon(today.getFullYear(), today.getMonth() + 1, today.getDate());
    expect(f.focusedDay()).toBe(todayNoon);
    expect(f.popup()!.querySelector('button.day.selected')).toBeNull();
    const [todayBtn, clearBtn] = [...f.popup()!.querySelectorAll<HTMLButtonElement>('.footer button')];
    expect(clearBtn.disabled).toBe(true);
    todayBtn.click();
    flushSync();
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(todayNoon);
    expect(f.popup()).toBeNull();
  });

  it('closes on a press outside, a second press of its button, or a resize', async () => {
    const f = setup(noon(2024, 3, 13));
    await openCalendar(f);
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    flushSync();
    expect(f.popup()).toBeNull();
    await openCalendar(f);
    f.calButton.click();
    flushSync();
    expect(f.popup()).toBeNull();
    await openCalendar(f);
    window.dispatchEvent(new Event('resize'));
    flushSync();
    expect(f.popup()).toBeNull();
  });
});

describe('after a pick and inline', () => {
  it('gives the focus back to the calendar button after a day is picked from the popup', async () => {
    const f = setup(noon(2024, 3, 13));
    await openCalendar(f);
    (document.activeElement as HTMLButtonElement).click();
    flushSync();
    expect(f.popup()).toBeNull();
    expect(document.activeElement).toBe(f.calButton);
  });

  it('picks the day an arrow moved to on Enter pressed before the next frame', async () => {
    const f = setup(noon(2024, 3, 13));
    await openCalendar(f);
    press(document.activeElement!, 'ArrowRight');
    const event = press(document.activeElement!, 'Enter');
    expect(event.defaultPrevented).toBe(true);
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2024, 3, 14));
    expect(document.activeElement).toBe(f.calButton);
  });

  it('titles the month with a capital first letter in the interface language', async () => {
    const f = setup(noon(2026, 12, 1));
    i18n.locale = 'vi';
    await openCalendar(f);
    expect(f.title()).toBe('Tháng 12 năm 2026');
  });

  it('shows an inline calendar at once; a pick keeps it and hands the focus on; the text keeps its arrows and Esc', async () => {
    const onpicked = vi.fn(() => f.input.focus());
    const f = setup(noon(2024, 3, 13), { inline: true, onpicked });
    expect(f.calButton).toBeNull();
    expect(f.popup()!.getAttribute('role')).toBe('group');
    expect(press(f.input, 'ArrowLeft').defaultPrevented).toBe(false);
    expect(press(f.input, 'Escape').defaultPrevented).toBe(false);
    const day = f.popup()!.querySelector<HTMLButtonElement>(`button.day[data-ms="${noon(2024, 4, 1)}"]`)!;
    day.focus();
    day.click();
    flushSync();
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2024, 4, 1));
    expect(onpicked).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(f.input);
    expect(f.title()).toBe('April 2024');
    expect(f.popup()!.querySelector('button.day.selected')!.getAttribute('data-ms')).toBe(String(noon(2024, 4, 1)));
    press(f.popup()!.querySelector('button.day[tabindex="0"]')!, 'ArrowRight');
    await frame();
    expect(f.focusedDay()).toBe(noon(2024, 4, 2));
  });
});

describe('outside changes', () => {
  it('shows a new value from outside without calling onchange', () => {
    const f = setup(noon(2024, 1, 5));
    f.props.value = noon(2024, 6, 7);
    flushSync();
    expect(f.input.value).toBe('06/07/2024');
    expect(f.onchange).not.toHaveBeenCalled();
  });

  it('closes the calendar and hides the clear button when disabled', async () => {
    const f = setup(noon(2024, 1, 5));
    await openCalendar(f);
    expect(f.target.querySelector('button.clear')).not.toBeNull();
    f.props.disabled = true;
    flushSync();
    expect(f.popup()).toBeNull();
    expect(f.target.querySelector('button.clear')).toBeNull();
    expect(f.calButton.disabled).toBe(true);
  });
});

describe('placement', () => {
  // jsdom's window is 1024 x 768
  it.each([
    ['below the field', 14, { left: 100, top: 200, bottom: 230 }, { left: 100, top: 236 }],
    ['above near the bottom', 14, { left: 100, top: 700, bottom: 730 }, { left: 100, top: 368 }],
    ['pushed left near the right edge', 14, { left: 900, top: 200, bottom: 230 }, { left: 764, top: 236 }],
    ['never closer than 8 px', 14, { left: 2, top: 300, bottom: 760 }, { left: 8, top: 8 }],
    ['under the field at zoom 1.5', 21, { left: 150, top: 150, bottom: 195 }, { left: 100, top: 136 }],
  ])('%s', async (_name, fontSize, rect, expected) => {
    appearance.fontSize = fontSize;
    const f = setup(noon(2024, 1, 5));
    const field = f.target.querySelector<HTMLElement>('.date-field')!;
    field.getBoundingClientRect = () => ({ ...rect, right: rect.left + 200, width: 200, height: rect.bottom - rect.top, x: rect.left, y: rect.top }) as DOMRect;
    await openCalendar(f);
    appearance.fontSize = 14;
    expect(f.popup()!.style.left).toBe(`${expected.left}px`);
    expect(f.popup()!.style.top).toBe(`${expected.top}px`);
    expect(f.popup()!.style.width).toBe('252px');
  });
});

describe('leaving the field', () => {
  it.each([
    ['a day at noon', noon(2024, 1, 5)],
    ['a day stored at 15:00 of it', noon(2024, 1, 5) + 3 * 3_600_000],
    ['no day', null],
  ])('%s, without a change: no change is told and the text stays', (_, value) => {
    const f = setup(value, {}, 'vi');
    const shown = f.input.value;
    for (let i = 0; i < 2; i++) {
      f.input.focus();
      f.input.dispatchEvent(new FocusEvent('blur'));
      flushSync();
    }
    expect(f.onchange).not.toHaveBeenCalled();
    expect(f.input.value).toBe(shown);
    // another day typed is a change
    type(f.input, '06012024');
    f.input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(f.onchange).toHaveBeenCalledExactlyOnceWith(noon(2024, 1, 6));
  });
});
