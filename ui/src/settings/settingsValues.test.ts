// Readings of stored settings and the small formats of the settings dialog, and its lists of
// choices against what the real back end takes.
import { describe, expect, it, vi } from 'vitest';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn(async () => null) }));

import { askInvoke, missingInvoke } from '../lib/testInvoke';
import {
  BackupIntervalOptions,
  codePointLength,
  dateStamp,
  pathList,
  readDataSettings,
  ReminderLeadOptions,
  sizeText,
  tierColor,
  TrashRetentionOptions,
} from './settingsValues';

// Each list the dialog offers, the command that stores a choice of it, and how far to try: every
// whole number from -1 past the longest choice goes to the back end, which must take exactly
// the ones offered.
const CHOICES: [string, readonly number[], (n: number) => object, number][] = [
  ['trash retention days', TrashRetentionOptions, (n) => ({ cmd: 'settings_set', args: { key: 'trashRetentionDays', value: String(n) } }), 400],
  ['backup interval days', BackupIntervalOptions, (n) => ({ cmd: 'db_auto_backup_configure', args: { enabled: true, intervalDays: n } }), 400],
  ['reminder lead minutes', ReminderLeadOptions, (n) => ({ cmd: 'reminders_configure', args: { enabled: true, leadMinutes: n } }), 3000],
];

describe.skipIf(missingInvoke !== null)("the back end's choices", () => {
  it.each(CHOICES)('takes exactly the %s the dialog offers', (_, offered, store, upTo) => {
    expect(Math.max(...offered)).toBeLessThan(upTo);
    const tried = Array.from({ length: upTo + 2 }, (_, i) => i - 1);
    const answers = askInvoke(tried.map(store));
    const taken = tried.filter((_, i) => 'ok' in answers[i]);
    expect(taken).toEqual([...offered].sort((a, b) => a - b));
  });
});

describe('stored data settings', () => {
  it.each<[string, Record<string, string>, Partial<ReturnType<typeof readDataSettings>>]>([
    ['nothing stored', {}, { trashRetentionDays: 0, autoBackupEnabled: false, autoBackupIntervalDays: 7, lastAutoBackup: null, remindersEnabled: false, reminderLeadMinutes: 60 }],
    ['a lead of 0 stays 0', { reminderLeadMinutes: '0' }, { reminderLeadMinutes: 0 }],
    ['a lead that is no number', { reminderLeadMinutes: 'soon' }, { reminderLeadMinutes: 60 }],
    ['an interval of abc', { autoBackupIntervalDays: 'abc' }, { autoBackupIntervalDays: 7 }],
    ['an interval of 0', { autoBackupIntervalDays: '0' }, { autoBackupIntervalDays: 7 }],
    ['an interval of 14', { autoBackupIntervalDays: '14' }, { autoBackupIntervalDays: 14 }],
    ['a last backup of 0', { lastAutoBackup: '0' }, { lastAutoBackup: null }],
    ['a last backup', { lastAutoBackup: '1741600000000' }, { lastAutoBackup: 1741600000000 }],
    ['switches only on "1"', { autoBackupEnabled: 'true', remindersEnabled: '1' }, { autoBackupEnabled: false, remindersEnabled: true }],
    ['trash days', { trashRetentionDays: '90' }, { trashRetentionDays: 90 }],
    ['blank trash days', { trashRetentionDays: ' ' }, { trashRetentionDays: 0 }],
  ])('%s', (_name, stored, expected) => {
    expect(readDataSettings(stored)).toMatchObject(expected);
  });
});

describe('formats', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.00 MB'],
    [5_500_000, '5.25 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('writes the local date with padded month and day', () => {
    expect(dateStamp(new Date(2025, 2, 5, 23, 59).getTime())).toBe('2025-03-05');
  });

  it('counts code points, not UTF-16 units', () => {
    expect(codePointLength('😀😀😀😀')).toBe(4);
    expect(codePointLength('abc')).toBe(3);
  });

  it.each<[string | string[] | null, string[]]>([
    [null, []],
    ['/a.md', ['/a.md']],
    [['/a.md', '/b.md'], ['/a.md', '/b.md']],
    [[], []],
  ])('dialog answer %j as a list', (answer, list) => {
    expect(pathList(answer)).toEqual(list);
  });

  it.each([
    [0, '#b0743f'],
    [7, '#ff7a59'],
    [9, '#ff7a59'],
    [-1, '#b0743f'],
  ])('tier %d has colour %s', (tier, color) => {
    expect(tierColor(tier)).toBe(color);
  });
});
