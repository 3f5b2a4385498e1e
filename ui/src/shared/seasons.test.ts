import { afterEach, describe, expect, it } from 'vitest';
import { formatDate } from './format';
import { i18n, type LanguageCode } from './i18n';
import { seasonLabel } from './seasons';

afterEach(() => {
  i18n.locale = 'vi';
});

describe('seasonLabel', () => {
  it.each<[LanguageCode, number, number, string]>([
    // Vietnamese reads as the back end's label.
    ['vi', 202602, 3, '2026 · kỳ 2 (T4–T6)'],
    ['vi', 202603, 4, '2026 · kỳ 3 (T9–T12)'],
    ['vi', 202602, 9, '2026 · kỳ 2 (T10–T12)'],
    ['vi', 202601, 12, '2026'],
    ['en', 202602, 3, '2026 · part 2 (months 4–6)'],
    ['en', 202601, 12, '2026'],
    ['ja', 202602, 6, '2026 · 第 2 期（7–12 月）'],
    // Thai dates are Buddhist-era, so is the year of the season beside them.
    ['th', 202602, 3, '2569 · ช่วงที่ 2 (เดือน 4–6)'],
    ['th', 202601, 12, '2569'],
  ])('%s %i of %i months: %s', (locale, season, months, label) => {
    i18n.locale = locale;
    expect(seasonLabel(season, months)).toBe(label);
  });

  it('shares its era with the dates in every language', () => {
    for (const locale of ['vi', 'en', 'ja', 'ko', 'zh', 'fr', 'de', 'ru', 'th', 'ms', 'id'] as LanguageCode[]) {
      i18n.locale = locale;
      const year = seasonLabel(202601, 12);
      expect(formatDate(new Date(2026, 6, 1, 12).getTime()), locale).toContain(year);
    }
  });
});
