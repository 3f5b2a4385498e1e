// Display helpers shared by every screen: labels of record values, instants as
// text in the interface language, and day-level dates (local noon of the day).
import { i18n, translate } from './i18n';
import { RankTiers } from './ranks';

export const MINUTE_MS = 60_000;
export const HOUR_MS = 3_600_000;
export const DAY_MS = 86_400_000;
export const WEEK_MS = 604_800_000;
export const TITLE_MAX = 60;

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
  return `${translate(RankTiers[clampInt(tierIndex, 0, 7)].key)} ${clampInt(division, 1, 3)}`;
}

export function rankLabelByIndex(index: number): string {
  const i = clampInt(index, 0, 23);
  return rankLabel(Math.trunc(i / 3), (i % 3) + 1);
}

/** The back end's Vietnamese rank label in the interface language; any other text unchanged. */
export function localizeRankLabel(label: string): string {
  const last = label.slice(-1);
  const division = last === '1' || last === '2' || last === '3' ? Number(last) : 1;
  const tier = RankTiers.findIndex(({ name }) => label.startsWith(`${name} `));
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
export function formatDate(ms: Instant, locale: string = i18n.intlLocale): string {
  if (!ms) return '';
  return numericDateFormat(locale).format(new Date(ms));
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

/** How a language writes a numeric date: its fields in order and the text around and between them. */
export interface DatePattern {
  fields: readonly ('day' | 'month' | 'year')[];
  /** Before the first field, between the fields (two), after the last. */
  literals: readonly [string, string, string, string];
  /** The shown year less the Gregorian one (543 in the Buddhist era of Thai). */
  yearOffset: number;
}

const datePatterns = new Map<string, DatePattern>();
const FIELD_WIDTH = { day: 2, month: 2, year: 4 } as const;

/**
 * The order and separators that `formatDate` draws in the locale, read from the locale's own
 * formatter, so that a date can be typed the way it is read.
 */
export function datePattern(locale: string = i18n.intlLocale): DatePattern {
  let pattern = datePatterns.get(locale);
  if (pattern) return pattern;
  const sample = new Date(2001, 10, 23, 12);
  const fields: DatePattern['fields'][number][] = [];
  const literals = ['', '', '', ''];
  let yearOffset = 0;
  for (const part of numericDateFormat(locale).formatToParts(sample)) {
    if (part.type === 'day' || part.type === 'month' || part.type === 'year') {
      fields.push(part.type);
      if (part.type === 'year') yearOffset = Number(part.value) - sample.getFullYear();
    } else if (fields.length < 4) {
      literals[fields.length] += part.value;
    }
  }
  // a locale without a plain three-field date keeps the day-first form
  pattern =
    fields.length === 3 && new Set(fields).size === 3 && Number.isFinite(yearOffset)
      ? { fields, literals: literals as [string, string, string, string], yearOffset }
      : { fields: ['day', 'month', 'year'], literals: ['', '/', '/', ''], yearOffset: 0 };
  datePatterns.set(locale, pattern);
  return pattern;
}

const PLACEHOLDER_FIELD = { day: 'dd', month: 'mm', year: 'yyyy' } as const;

/** The pattern written with dd, mm and yyyy ("mm/dd/yyyy" in English, "yyyy/mm/dd" in Japanese). */
export function datePlaceholder(locale: string = i18n.intlLocale): string {
  const { fields, literals } = datePattern(locale);
  return literals[0] + fields.map((f, i) => PLACEHOLDER_FIELD[f] + literals[i + 1]).join('');
}

/**
 * Typed digits (at most 8) laid out in the locale's order with its separators as they come: a
 * separator shows once a digit of the next field does; the text after the last field never does,
 * so that deleting backwards is never undone.
 */
export function shapeDateDigits(digits: string, locale: string = i18n.intlLocale): string {
  const { fields, literals } = datePattern(locale);
  let out = '';
  let at = 0;
  fields.forEach((field, i) => {
    const chunk = digits.slice(at, at + FIELD_WIDTH[field]);
    at += FIELD_WIDTH[field];
    if (chunk === '') return;
    out += literals[i] + chunk;
  });
  return out;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const YEAR_FIRST = /^(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})$/;
const dateReaders = new Map<string, RegExp>();

function dateReader(locale: string): RegExp {
  let reader = dateReaders.get(locale);
  if (reader) return reader;
  const { fields, literals } = datePattern(locale);
  // between fields: the locale's own separator (trimmed of its spaces) or / - .
  const between = (literal: string) => {
    const own = literal.trim();
    return own === '' || /^[/.-]$/.test(own) ? '[/.-]' : `(?:[/.-]|${escapeRegExp(own)})`;
  };
  const field = (f: DatePattern['fields'][number]) => (f === 'year' ? '(\\d{4})' : '(\\d{1,2})');
  const around = (literal: string) => (literal.trim() === '' ? '' : `(?:${escapeRegExp(literal.trim())})?`);
  const spaced = (literal: string) => (literal.includes(' ') ? ' ?' : '');
  const source =
    around(literals[0]) +
    field(fields[0]) +
    between(literals[1]) + spaced(literals[1]) +
    field(fields[1]) +
    between(literals[2]) + spaced(literals[2]) +
    field(fields[2]) +
    around(literals[3]);
  reader = new RegExp(`^${source}$`);
  dateReaders.set(locale, reader);
  return reader;
}

/**
 * A typed day as local noon, or null: in the locale's own order and calendar, as `formatDate`
 * draws it (separators / - . or the locale's own), or as yyyy-m-d. A text that the locale would
 * not draw back as the same day gives null rather than another day.
 */
export function parseDateInput(text: string, locale: string = i18n.intlLocale): number | null {
  const s = text.trim();
  if (s === '') return null;
  const { fields, yearOffset } = datePattern(locale);
  const m = dateReader(locale).exec(s);
  if (m) {
    const typed = { day: 0, month: 0, year: 0 };
    fields.forEach((f, i) => (typed[f] = Number(m[i + 1])));
    const at = localNoon(typed.year - yearOffset, typed.month, typed.day);
    return at !== null && drawsAs(at, typed, locale) ? at : null;
  }
  const iso = YEAR_FIRST.exec(s);
  return iso ? localNoon(Number(iso[1]), Number(iso[2]), Number(iso[3])) : null;
}

function drawsAs(ms: number, typed: Record<'day' | 'month' | 'year', number>, locale: string): boolean {
  return numericDateFormat(locale)
    .formatToParts(new Date(ms))
    .every((p) => (p.type === 'day' || p.type === 'month' || p.type === 'year' ? Number(p.value) === typed[p.type] : true));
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
