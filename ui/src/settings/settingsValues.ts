// Values offered by the settings dialog and the readings of stored settings.
import type { SettingsMap } from '../lib/types';
import { translate } from '../shared/i18n';

export const PASSWORD_MIN = 4;
export const PASSWORD_MAX = 128;

export const ReminderLeadOptions: readonly number[] = [0, 30, 60, 120, 1440];
export const TrashRetentionOptions: readonly number[] = [0, 7, 14, 30, 60, 90];
export const BackupIntervalOptions: readonly number[] = [1, 3, 7, 14, 30];

export const DEFAULT_BACKUP_INTERVAL = 7;
export const DEFAULT_REMINDER_LEAD = 60;

/** The theme's text colour, shown by the picker while the text colour follows the theme. */
export const THEME_TEXT_COLORS = { dark: '#e6e9f0', light: '#1b1f2a' } as const;

export { tierColor } from '../shared/ranks';

/** A stored whole number, or null when missing or not a number. */
function storedNumber(settings: SettingsMap, key: string): number | null {
  const text = settings[key];
  if (typeof text !== 'string' || text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export interface DataSettings {
  trashRetentionDays: number;
  autoBackupEnabled: boolean;
  autoBackupIntervalDays: number;
  lastAutoBackup: number | null;
  remindersEnabled: boolean;
  reminderLeadMinutes: number;
}

/** What the data sections show of the stored settings. */
export function readDataSettings(settings: SettingsMap | null | undefined): DataSettings {
  const s = settings ?? {};
  const interval = storedNumber(s, 'autoBackupIntervalDays');
  const last = storedNumber(s, 'lastAutoBackup');
  return {
    trashRetentionDays: storedNumber(s, 'trashRetentionDays') ?? 0,
    autoBackupEnabled: s.autoBackupEnabled === '1',
    autoBackupIntervalDays: interval === null || interval === 0 ? DEFAULT_BACKUP_INTERVAL : interval,
    lastAutoBackup: last === null || last === 0 ? null : last,
    remindersEnabled: s.remindersEnabled === '1',
    reminderLeadMinutes: storedNumber(s, 'reminderLeadMinutes') ?? DEFAULT_REMINDER_LEAD,
  };
}

/** Bytes as B, KB with one decimal or MB with two. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(2)} MB`;
}

/** Today's local date as YYYY-MM-DD, for the offered file names. */
export function dateStamp(now: number = Date.now()): string {
  const d = new Date(now);
  const mm = String(d.getMonth() + 1).padStart(2, '0');
  const dd = String(d.getDate()).padStart(2, '0');
  return `${String(d.getFullYear()).padStart(4, '0')}-${mm}-${dd}`;
}

export function reminderLeadLabel(minutes: number): string {
  if (minutes === 0) return translate('reminder.atDeadline');
  if (minutes === 1440) return translate('common.days', { count: 1 });
  return translate('reminder.minutes', { count: minutes });
}

export function trashRetentionLabel(days: number): string {
  return days === 0 ? translate('settings.trashRetentionOff') : translate('common.days', { count: days });
}

export function seasonMonthsLabel(months: number): string {
  return months === 12 ? translate('common.year') : translate('common.months', { count: months });
}

/** Length in Unicode code points, as the password rule counts. */
export function codePointLength(text: string): number {
  return [...text].length;
}

/** One path, a list of paths, or none, as a list. */
export function pathList(answer: string | string[] | null | undefined): string[] {
  if (answer === null || answer === undefined) return [];
  return (Array.isArray(answer) ? answer : [answer]).filter((p) => typeof p === 'string' && p !== '');
}
