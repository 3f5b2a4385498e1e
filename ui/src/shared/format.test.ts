// Day-level dates around the changes of daylight-saving time in Berlin.
process.env.TZ = 'Europe/Berlin';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./i18n', async () => (await import('./testTexts')).fixtureI18nModule());

import { i18n, LanguageOptions } from './i18n';
import {
  capitalizeFirst,
  daysFromToday,
  cutText,
  displayTitle,
  monthTitle,
  LIST_TEXT_MAX,
  listText,
  formatDate,
  formatRelativeTime,
  localizeRankLabel,
  parseDateInput,
  datePlaceholder,
  shapeDateDigits,
  priorityLabel,
  rankLabel,
  rankLabelByIndex,
  statusLabel,
  todayNoon,
} from './format';

const local = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();

beforeEach(() => {
  i18n.locale = 'vi';
});
afterEach(() => vi.useRealTimers());

it('runs in Berlin time', () => {
  expect(new Date(2024, 0, 15).getTimezoneOffset()).toBe(-60);
  expect(new Date(2024, 6, 15).getTimezoneOffset()).toBe(-120);
});

describe('daysFromToday across a change of daylight-saving time', () => {
  // 31 March 2024 has 23 hours in Berlin, 27 October 2024 has 25.
  const cases: [string, number, number, number][] = [
    ['spring day itself, morning', local(2024, 3, 31, 9), local(2024, 3, 31, 0, 30), 0],
    ['tomorrow at 00:00 from the spring day', local(2024, 3, 31, 23), local(2024, 4, 1, 0), 1],
    ['yesterday, end of day, across spring', local(2024, 4, 1, 0, 10), local(2024, 3, 31, 23, 59), -1],
    ['yesterday, start of day, across spring', local(2024, 4, 1, 23, 59), local(2024, 3, 31, 0, 0), -1],
    ['a week across spring', local(2024, 3, 28, 12), local(2024, 4, 4, 12), 7],
    ['tomorrow at 00:00 from the autumn day', local(2024, 10, 27, 1), local(2024, 10, 28, 0), 1],
    ['yesterday across autumn', local(2024, 10, 28, 0, 5), local(2024, 10, 27, 0, 0), -1],
    ['today, late on the long day', local(2024, 10, 27, 0, 1), local(2024, 10, 27, 23, 59), 0],
  ];
  it.each(cases)('%s', (_name, now, at, expected) => {
    expect(daysFromToday(at, now)).toBe(expected);
  });

  it('gives none for none and 0', () => {
    expect(daysFromToday(null)).toBeNull();
    expect(daysFromToday(0)).toBeNull();
  });
});

describe('todayNoon', () => {
  it.each([
    ['on the short day', local(2024, 3, 31, 1)],
    ['on the long day', local(2024, 10, 27, 23)],
  ])('is 12:00 local %s', (_name, now) => {
    vi.useFakeTimers({ now });
    const noon = new Date(todayNoon());
    expect([noon.getDate(), noon.getHours(), noon.getMinutes()]).toEqual([new Date(now).getDate(), 12, 0]);
  });
});

describe('parseDateInput', () => {
  const dec31 = local(2024, 12, 31);
  it.each([
    '31/12/2024',
    '31-12-2024',
    '31.12.2024',
    '2024-12-31',
    '2024/12/31',
    '  31/12/2024 ',
  ])('%j is 31 December 2024 at noon', (text) => {
    expect(parseDateInput(text)).toBe(dec31);
  });

  it.each([
    ['1/2/2024', local(2024, 2, 1)],
    ['2024/2/1', local(2024, 2, 1)],
    ['1/2-2024', local(2024, 2, 1)],
    ['29/02/2024', local(2024, 2, 29)],
    ['31/03/2024', local(2024, 3, 31)],
    ['27.10.2024', local(2024, 10, 27)],
    ['01/01/0100', new Date(100, 0, 1, 12).setFullYear(100)],
  ])('%j', (text, expected) => {
    expect(parseDateInput(text)).toBe(expected);
  });

  it.each([
    '12/31/2024',
    '31/02/2024',
    '29/02/2023',
    '0/1/2024',
    '1/13/2024',
    '24/12/31',
    '2024-12-31 10:00',
    '01/01/0099',
    '0099-01-01',
    '31 /12/2024',
    '٣١/١٢/٢٠٢٤',
    '',
    '   ',
  ])('%j gives none', (text) => {
    expect(parseDateInput(text)).toBeNull();
  });

  it('round-trips through dd/mm/yyyy', () => {
    expect(formatDate(parseDateInput('1/2/2024'))).toBe('01/02/2024');
    expect(formatDate(parseDateInput('31/3/2024'))).toBe('31/03/2024');
  });
});

describe('a date typed as the language draws it', () => {
  const LOCALES = LanguageOptions.map((l) => l.intl);
  const PLACEHOLDERS: Record<string, string> = {
    'vi-VN': 'dd/mm/yyyy',
    'en-US': 'mm/dd/yyyy',
    'ja-JP': 'yyyy/mm/dd',
    'ko-KR': 'yyyy. mm. dd.',
    'zh-CN': 'yyyy/mm/dd',
    'fr-FR': 'dd/mm/yyyy',
    'de-DE': 'dd.mm.yyyy',
    'ru-RU': 'dd.mm.yyyy',
    'th-TH': 'dd/mm/yyyy',
    'ms-MY': 'dd/mm/yyyy',
    'id-ID': 'dd/mm/yyyy',
  };

  it('offers each language its own order as the placeholder', () => {
    expect(Object.fromEntries(LOCALES.map((l) => [l, datePlaceholder(l)]))).toEqual(PLACEHOLDERS);
  });

  // Berlin's changes of daylight-saving time, the turns of 2000 and 2100 and their leap rules
  const DAYS = [
    local(2024, 3, 31),
    local(2024, 10, 27),
    local(2024, 3, 30),
    local(1999, 12, 31),
    local(2000, 1, 1),
    local(2000, 2, 29),
    local(2099, 12, 31),
    local(2100, 1, 1),
    local(2100, 2, 28),
    local(2100, 3, 1),
    local(2026, 12, 1),
  ];
  const cases = LOCALES.flatMap((l) => DAYS.map((day) => [l, new Date(day).toDateString(), day] as const));
  it.each(cases)('%s: %s is read back from its own text and from its digits typed', (locale, _name, day) => {
    const drawn = formatDate(day, locale);
    expect(parseDateInput(drawn, locale)).toBe(day);
    const typed = shapeDateDigits(drawn.replace(/\D/g, ''), locale);
    expect(parseDateInput(typed, locale)).toBe(day);
    expect(formatDate(parseDateInput(typed, locale), locale)).toBe(drawn);
  });

  it.each([
    ['en-US', '12/01/2026', local(2026, 12, 1)],
    ['en-US', '1/2/2026', local(2026, 1, 2)],
    ['en-US', '13/01/2026', null],
    ['ja-JP', '2026/11/07', local(2026, 11, 7)],
    ['ja-JP', '07/11/2026', null],
    ['ko-KR', '2026. 11. 07.', local(2026, 11, 7)],
    ['ko-KR', '2026.11.07', local(2026, 11, 7)],
    ['de-DE', '01.12.2026', local(2026, 12, 1)],
    ['fr-FR', '01/12/2026', local(2026, 12, 1)],
    // the Buddhist era's year, as Thai draws it
    ['th-TH', '01/12/2569', local(2026, 12, 1)],
    ['th-TH', '29/02/2543', local(2000, 2, 29)],
    ['th-TH', '29/02/2643', null],
    // a Gregorian year typed in Thai would be a day of 1483, which Thai draws in the Julian calendar
    ['th-TH', '17/12/2026', null],
    ['th-TH', '01/01/2000', null],
  ])('%s reads %j as the day drawn so', (locale, text, expected) => {
    expect(parseDateInput(text, locale)).toBe(expected);
  });

  it.each([
    ['en-US', '1201', '12/01'],
    ['en-US', '12012026', '12/01/2026'],
    ['ja-JP', '20261', '2026/1'],
    ['ko-KR', '20261107', '2026. 11. 07'],
    ['de-DE', '011220', '01.12.20'],
    ['vi-VN', '1', '1'],
  ])('%s lays the digits %j out as %j', (locale, digits, expected) => {
    expect(shapeDateDigits(digits, locale)).toBe(expected);
  });
});

describe('instants as text', () => {
  it('gives the empty text for none and 0', () => {
    for (const value of [0, null, undefined]) {
      expect(formatDate(value)).toBe('');
      expect(formatRelativeTime(value)).toBe('');
    }
  });

  it('formats the date in the locale', () => {
    i18n.locale = 'en';
    expect(formatDate(local(2025, 3, 5))).toBe('03/05/2025');
    i18n.locale = 'de';
    expect(formatDate(local(2025, 3, 5))).toBe('05.03.2025');
  });

  const now = local(2024, 6, 1, 12);
  it.each([
    [59_999, 'just now'],
    [-30_000, 'just now'],
    [60_000, '1 minute ago'],
    [3_599_999, '59 minutes ago'],
    [86_399_999, '23 hours ago'],
    [86_400_000, '1 day ago'],
    [604_799_999, '6 days ago'],
  ])('%d ms ago reads %j', (ago, expected) => {
    i18n.locale = 'en';
    expect(formatRelativeTime(now - ago, now)).toBe(expected);
  });

  it('gives the date from seven days on', () => {
    i18n.locale = 'en';
    expect(formatRelativeTime(now - 604_800_000, now)).toBe(formatDate(now - 604_800_000));
  });
});

describe('monthTitle', () => {
  // December 2026: only the first letter is raised, in the locale's own case rules
  it.each([
    ['vi-VN', 'Tháng 12 năm 2026'],
    ['en-US', 'December 2026'],
    ['ru-RU', 'Декабрь 2026 г.'],
    ['fr-FR', 'Décembre 2026'],
    ['ja-JP', '2026年12月'],
  ])('%s', (locale, expected) => {
    expect(monthTitle(new Date(2026, 11, 16, 12).getTime(), locale)).toBe(expected);
  });
});

describe('labels', () => {
  it('priorityLabel', () => {
    expect([1, 2, 0, null, 3].map(priorityLabel)).toEqual(['Cao', 'Vừa', 'Vừa', 'Vừa', 'Thấp']);
  });

  it('statusLabel in English, and a status without a row shows its key', () => {
    i18n.locale = 'en';
    expect(statusLabel('paused')).toBe('Paused');
    expect(statusLabel('weird')).toBe('project.status.weird');
  });

  it.each([
    [9, 5, 'Chúa Tể 3'],
    [-1, 0, 'Đồng 1'],
    [2.7, 1.9, 'Vàng 1'],
  ])('rankLabel(%d, %d)', (tier, division, expected) => {
    expect(rankLabel(tier, division)).toBe(expected);
  });

  it.each([
    [0, 'Đồng 1'],
    [5, 'Bạc 3'],
    [23, 'Chúa Tể 3'],
    [24, 'Chúa Tể 3'],
  ])('rankLabelByIndex(%d)', (index, expected) => {
    expect(rankLabelByIndex(index)).toBe(expected);
  });

  it.each([
    ['Bạch Kim 2', 'Platinum 2'],
    ['Chúa Tể 3', 'Overlord 3'],
    ['Bạc 1', 'Silver 1'],
    ['Vàng', 'Vàng'],
    ['Vàng 5', 'Gold 1'],
    ['Gold 2', 'Gold 2'],
  ])('localizeRankLabel(%j) in English', (label, expected) => {
    i18n.locale = 'en';
    expect(localizeRankLabel(label)).toBe(expected);
  });
});

describe('displayTitle', () => {
  it.each([
    ['   ', '', '(chưa có tiêu đề)'],
    ['  Plan  ', '', 'Plan'],
    ['', '## Roadmap', 'Roadmap'],
    ['', '###', '(chưa có tiêu đề)'],
    ['', '', '(chưa có tiêu đề)'],
    ['', 'a'.repeat(100), 'a'.repeat(60)],
    ['', '# Title\nbody', 'Title\nbody'],
    // The 60th unit is the first half of an emoji: the emoji is left out, never cut.
    ['', 'a'.repeat(59) + '😀😀', 'a'.repeat(59)],
    ['', 'a'.repeat(58) + '😀😀', 'a'.repeat(58) + '😀'],
  ])('(%j, %j)', (title, body, expected) => {
    expect(displayTitle(title, body)).toBe(expected);
  });
  it('shows only the start of a title or body of megabytes (imports bring such)', () => {
    const cases: [string, string, string][] = [
      ['  ' + 't'.repeat(3_000_000) + '  ', '', 't'.repeat(LIST_TEXT_MAX)],
      ['', ' \n# ' + 'b'.repeat(3_000_000), 'b'.repeat(60)],
    ];
    for (const [title, body, expected] of cases) expect(displayTitle(title, body)).toBe(expected);
  });
});

describe('listText', () => {
  it.each([
    [null, ''],
    ['  Plan  ', 'Plan'],
    ['\n\t' + 'x'.repeat(LIST_TEXT_MAX + 10), 'x'.repeat(LIST_TEXT_MAX)],
    ['x'.repeat(LIST_TEXT_MAX - 1) + '😀', 'x'.repeat(LIST_TEXT_MAX - 1)],
    ['x'.repeat(LIST_TEXT_MAX - 2) + '😀', 'x'.repeat(LIST_TEXT_MAX - 2) + '😀'],
  ])('(%#)', (text, expected) => {
    expect(listText(text)).toBe(expected);
  });
});

describe('cutText', () => {
  it.each([
    ['abc', 5, 'abc'],
    ['abcdef', 3, 'abc'],
    ['ab😀', 3, 'ab'],
    ['ab😀', 4, 'ab😀'],
    ['😀😀', 3, '😀'],
    ['😀', 1, ''],
    ['😀', 0, ''],
    ['a\ud800b', 2, 'a'],
    ['\udc00ab', 1, '\udc00'],
  ])('(%j, %d)', (text, max, expected) => {
    const cut = cutText(text, max);
    expect(cut).toBe(expected);
    expect(cut.length).toBeLessThanOrEqual(max);
  });
});

describe('capitalizeFirst', () => {
  it.each([
    ['tháng 12 năm 2026', 'vi-VN', 'Tháng 12 năm 2026'],
    ['декабрь 2026 г.', 'ru-RU', 'Декабрь 2026 г.'],
    ['décembre 2026', 'fr-FR', 'Décembre 2026'],
    ['2026年12月', 'ja-JP', '2026年12月'],
    ['ธันวาคม 2569', 'th-TH', 'ธันวาคม 2569'],
    ['', 'en-US', ''],
  ])('%j in %s reads %j', (text, locale, expected) => {
    expect(capitalizeFirst(text, locale)).toBe(expected);
  });
});
