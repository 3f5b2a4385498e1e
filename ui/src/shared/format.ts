// Display helpers shared by every screen: labels of record values, instants as
// text in the interface language, and day-level dates (local noon of the day).
import { i18n, translate } from './i18n';

export const MINUTE_MS = 60_000;
export const HOUR_MS = 3_600_000;
export const DAY_MS = 86_400_000;
export const WEEK_MS = 604_800_000;
export const TITLE_MAX = 60;

/** Tier names as the back end writes them into rank labels, tier 0 to 7. */
const VI_TIERS = ['Đồng', 'Bạc', 'Vàng', 'Bạch Kim', 'Kim Cương', 'Cao Thủ', 'Chiến Thần', 'Chúa Tể'] as const;

type Instant = number | null | undefined;

function clampInt(value: number, lo: number, hi: number): number {
  const whole = Number.isFinite(value) ? Math.trunc(value) : lo;
  return Math.min(hi, Math.max(lo, whole));
}

export function statusLabel(status: string): string {
  return translate(`project.status.${status}`);
}

export function priorityLabel(priority: number | null | undefined): string {
  if (priority === 1) return translate('project.priority.high');
  if (priority === 3) return translate('project.priority.low');
  return translate('project.priority.medium');
}

export function rankLabel(tierIndex: number, division: number): string {
  return `${translate(`rank.tier.${clampInt(tierIndex, 0, 7)}`)} ${clampInt(division, 1, 3)}`;
}

export function rankLabelByIndex(index: number): string {
  const i = clampInt(index, 0, 23);
  return rankLabel(Math.trunc(i / 3), (i % 3) + 1);
}

/** The back end's Vietnamese rank label in the interface language; any other text unchanged. */
export function localizeRankLabel(label: string): string {
  const last = label.slice(-1);
  const division = last === '1' || last === '2' || last === '3' ? Number(last) : 1;
  const tier = VI_TIERS.findIndex((name) => label.startsWith(`${name} `));
  return tier < 0 ? label : rankLabel(tier, division);
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();
const relativeFormats = new Map<string, Intl.RelativeTimeFormat>();

function numericDateFormat(locale: string): Intl.DateTimeFormat {
  let f = dateFormats.get(locale);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { year: 'numeric', month: '2-digit', day: '2-digit' });
    dateFormats.set(locale, f);
  }
  return f;
}

function relativeFormat(locale: string): Intl.RelativeTimeFormat {
  let f = relativeFormats.get(locale);
  if (!f) {
    f = new Intl.RelativeTimeFormat(locale, { numeric: 'always', style: 'long' });
    relativeFormats.set(locale, f);
  }
  return f;
}

const monthFormats = new Map<string, Intl.DateTimeFormat>();

/**
 * The text with its first letter in upper case by the language's rules ("tháng 12 năm 2026" →
 * "Tháng 12 năm 2026"); the rest as it is, since the language's own case is right there.
 */
export function capitalizeFirst(text: string, locale: string): string {
  const [first = '', ...rest] = [...text];
  return first.toLocaleUpperCase(locale) + rest.join('');
}

/**
 * The month and year of the instant as a title: the locale's own wording with only its first
 * letter raised ("Tháng 12 năm 2026", "Декабрь 2026 г."); capitalizing every word would not.
 */
export function monthTitle(ms: number, locale: string = i18n.intlLocale): string {
  let f = monthFormats.get(locale);
  if (!f) monthFormats.set(locale, (f = new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' })));
  return capitalizeFirst(f.format(new Date(ms)), locale);
}

/** The locale's numeric date of the instant; empty for none (0 counts as none). */
export function formatDate(ms: Instant): string {
  if (!ms) return '';
  return numericDateFormat(i18n.intlLocale).format(new Date(ms));
}

/** dd/mm/yyyy in local time, whatever the language; empty for none. */
export function formatDayMonthYear(ms: Instant): string {
  if (!ms) return '';
  const d = new Date(ms);
  const dd = String(d.getDate()).padStart(2, '0');
  const mm = String(d.getMonth() + 1).padStart(2, '0');
  return `${dd}/${mm}/${d.getFullYear()}`;
}

export function formatRelativeTime(ms: Instant, now: number = Date.now()): string {
  if (!ms) return '';
  const d = now - ms;
  if (d < MINUTE_MS) return translate('time.justNow');
  const rtf = relativeFormat(i18n.intlLocale);
  if (d < HOUR_MS) return rtf.format(-Math.trunc(d / MINUTE_MS), 'minute');
  if (d < DAY_MS) return rtf.format(-Math.trunc(d / HOUR_MS), 'hour');
  if (d < WEEK_MS) return rtf.format(-Math.trunc(d / DAY_MS), 'day');
  return formatDate(ms);
}

function localMidnight(ms: number): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** Whole days from today's date to the instant's date; rounding keeps days whole across a DST change. */
export function daysFromToday(ms: Instant, now: number = Date.now()): number | null {
  if (!ms) return null;
  return Math.round((localMidnight(ms) - localMidnight(now)) / DAY_MS);
}

/** Local noon of the day that holds `ms`. */
export function noonOf(ms: number): number {
  const d = new Date(ms);
  d.setHours(12, 0, 0, 0);
  return d.getTime();
}

export function todayNoon(): number {
  return noonOf(Date.now());
}

/** Local noon of (year, month 1..12, day), or null when the calendar has no such day or the year is below 100. */
export function localNoon(year: number, month: number, day: number): number | null {
  if (year < 100 || year > 9999) return null;
  const d = new Date(year, month - 1, day, 12, 0, 0, 0);
  if (d.getFullYear() !== year || d.getMonth() !== month - 1 || d.getDate() !== day) return null;
  return d.getTime();
}

const DAY_FIRST = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/;
const YEAR_FIRST = /^(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})$/;

/** A typed day (d/m/yyyy or yyyy-m-d, separators / - .) as local noon, or null. */
export function parseDateInput(text: string): number | null {
  const s = text.trim();
  if (s === '') return null;
  let m = DAY_FIRST.exec(s);
  if (m) return localNoon(Number(m[3]), Number(m[2]), Number(m[1]));
  m = YEAR_FIRST.exec(s);
  if (m) return localNoon(Number(m[1]), Number(m[2]), Number(m[3]));
  return null;
}

/** The last part of a file path, whichever separator it uses. */
export function fileName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}

/**
 * At most `max` UTF-16 code units of `text` (the unit the page's lengths count), one fewer when the
 * cut would fall between the two halves of a surrogate pair: an emoji is kept whole or left out.
 */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const end = max > 0 && isHighSurrogate(text.charCodeAt(max - 1)) ? max - 1 : max;
  return text.slice(0, Math.max(0, end));
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

/**
 * Units of a text that a list row or card shows at most. Rows ellipsize or clamp long before, and an
 * imported title or body can be megabytes long: laying it out in full would hold the window up.
 */
export const LIST_TEXT_MAX = 400;

/** The start of a text as a list row or card shows it: leading blanks dropped, at most LIST_TEXT_MAX units. */
export function listText(text: string | null | undefined): string {
  return cutText((text ?? '').trimStart(), LIST_TEXT_MAX).trimEnd();
}

/** The title lists show for a note: its title, else the start of its body without heading marks. */
export function displayTitle(title: string | null | undefined, body: string | null | undefined = ''): string {
  const trimmed = listText(title);
  if (trimmed !== '') return trimmed;
  const text = listText(body).replace(/^#+\s*/, '').trim();
  if (text !== '') return cutText(text, TITLE_MAX);
  return translate('common.untitled');
}
