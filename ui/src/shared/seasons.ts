// The season's name in the interface language, built from its key
// (year * 100 + number) and length: the back end's label is Vietnamese.
import { formatDate } from './format';
import { i18n, translate } from './i18n';

const yearFormats = new Map<string, Intl.DateTimeFormat>();

/** The year as the locale's calendar writes it, so the label shares its era with the dates beside it. */
function localYear(year: number): string {
  const locale = i18n.intlLocale;
  let f = yearFormats.get(locale);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { year: 'numeric' });
    yearFormats.set(locale, f);
  }
  // Mid-year, where every calendar the locales use has one year number.
  const day = new Date(2000, 6, 1, 12);
  day.setFullYear(year);
  return f.formatToParts(day).find((p) => p.type === 'year')?.value ?? String(year);
}

/** "2026 · kỳ 2 (T4–T6)" in Vietnamese, the year alone for 12-month seasons. */
export function seasonLabel(season: number, months: number): string {
  const len = months === 3 || months === 4 || months === 6 || months === 9 ? months : 12;
  const year = Math.floor(season / 100);
  if (len === 12) return localYear(year);
  const n = season % 100;
  return translate('rank.seasonPart', {
    year: localYear(year),
    n,
    from: (n - 1) * len + 1,
    to: Math.min(n * len, 12),
  });
}

/**
 * The season's last day as a date in the interface language. The stored end is the first moment
 * of the next season, which a reader would take for one day too late.
 */
export function formatSeasonLastDay(seasonEnd: number | null | undefined): string {
  return seasonEnd ? formatDate(seasonEnd - 1) : '';
}
