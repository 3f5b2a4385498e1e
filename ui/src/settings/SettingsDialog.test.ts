// The settings dialog over a mocked command layer and shell: every control
// saves its key at once, and the data sections call their commands through the
// file dialogs. (Its greeting section comes from the app: greeting/GreetingSection.test.ts.)
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

type Fn = (...args: any[]) => Promise<any>;

const h = vi.hoisted(() => {
  const api: Record<string, Mock<Fn>> = {};
  return {
    api,
    settings: {} as Record<string, string>,
    sets: [] as [string, string][],
    openDialog: null as unknown as Mock<Fn>,
    saveDialog: null as unknown as Mock<Fn>,
    openUrl: null as unknown as Mock<Fn>,
    createWindow: null as unknown as Mock<Fn>,
  };
});

vi.mock('../lib/commands', async () => ({
  SeasonMonthOptions: [3, 4, 6, 9, 12],
  CommandApi: (await import('../shared/testCommandApi')).commandApiProxy(() => h.api),
}));

vi.mock('../lib/ipc', () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  setZoom: vi.fn(async () => undefined),
  openDialog: (...a: unknown[]) => h.openDialog(...a),
  saveDialog: (...a: unknown[]) => h.saveDialog(...a),
  openUrl: (...a: unknown[]) => h.openUrl(...a),
  createWindow: (...a: unknown[]) => h.createWindow(...a),
}));

import { change, settle } from '../shared/testControls';
import { SILVER_2_RANK as RANK } from '../shared/rank.fixtures';
import { rankStore } from '../shared/rankStore.svelte';
import { appearance } from '../shared/appearance.svelte';
import { i18n } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import SettingsDialog from './SettingsDialog.svelte';
import { pageReload } from './settingsShared.svelte';
import { q, text } from '../shared/testDom';

let app: ReturnType<typeof mount> | null = null;
let target: HTMLElement;
let reload: Mock<() => void>;

const toastTexts = () => toasts.items.map((t) => `${t.kind}: ${t.message}`);

async function open() {
  app = mount(SettingsDialog, { target, props: { onclose: vi.fn() } });
  flushSync();
  await settle();
}

function click(selector: string) {
  const el = q<HTMLElement>(selector);
  if (!el) throw new Error(`no ${selector}`);
  el.click();
  flushSync();
}

function buttonByText(label: string): HTMLButtonElement {
  const b = [...document.querySelectorAll('button')].find((x) => x.textContent?.trim() === label);
  if (!b) throw new Error(`no button ${label}`);
  return b as HTMLButtonElement;
}

/** A button of the season-length confirmation. */
function confirmButton(label: string): HTMLButtonElement {
  const dialog = [...document.querySelectorAll('[role=dialog]')].find((d) => d.textContent?.includes('Change season length?'));
  const b = [...(dialog?.querySelectorAll('button') ?? [])].find((x) => x.textContent?.trim() === label);
  if (!b) throw new Error(`no button ${label} in the confirmation`);
  return b;
}

beforeEach(() => {
  sessionStorage.clear();
  i18n.locale = 'en';
  target = document.createElement('div');
  document.body.appendChild(target);
  toasts.items.splice(0);
  h.settings = {};
  h.sets = [];
  for (const key of Object.keys(h.api)) delete h.api[key];
  Object.assign(h.api, {
    settingsGetAll: vi.fn(async () => ({ ...h.settings })),
    settingsSet: vi.fn(async (key: string, value: string) => {
      h.sets.push([key, value]);
      return null;
    }),
    dbInfo: vi.fn(async () => ({ path: '/data/orvane.db', sizeBytes: 1_572_864, projects: 4, notes: 12 })),
    syncStatus: vi.fn(async () => ({ deviceId: 'dev-1', pendingChanges: 3, lastSyncedAt: null, endpoint: null })),
    rankSeasons: vi.fn(async () => [{ season: 202501 }]),
    appPasswordStatus: vi.fn(async () => false),
    appPasswordEnable: vi.fn(async () => null),
    appPasswordDisable: vi.fn(async () => null),
    rankSetSeasonMonths: vi.fn(async (months: number) => ({ ...RANK, seasonMonths: months, seasonLabel: 'H1/2025' })),
    remindersConfigure: vi.fn(async () => null),
    remindersCheck: vi.fn(async () => 0),
    dbBackup: vi.fn(async (path: string) => path),
    dbRestore: vi.fn(async () => '/data/backups/safety/s.zip'),
    dbResetContent: vi.fn(async () => null),
    dbAutoBackup: vi.fn(async () => '/data/backups/auto.zip'),
    dbAutoBackupConfigure: vi.fn(async () => null),
    exportNotesMarkdown: vi.fn(async () => 0),
    exportNotesZip: vi.fn(async () => 5),
    importMarkdown: vi.fn(async () => ({ projects: 0, tasks: 0, notes: 2 })),
    importZip: vi.fn(async () => ({ projects: 0, tasks: 0, notes: 1 })),
    importTrello: vi.fn(async () => ({ projects: 1, tasks: 8, notes: 0 })),
    importNotionCsv: vi.fn(async () => ({ projects: 0, tasks: 0, notes: 3 })),
    rankStatus: vi.fn(async () => RANK),
  });
  h.openDialog = vi.fn(async () => null);
  h.saveDialog = vi.fn(async () => null);
  h.openUrl = vi.fn(async () => undefined);
  h.createWindow = vi.fn(async () => undefined);
  rankStore.info = RANK;
  appearance.theme = 'dark';
  appearance.font = '';
  appearance.fontSize = 14;
  appearance.textColor = '';
  appearance.accent = '#6c8cff';
  appearance.showRank = true;
  reload = vi.fn();
  pageReload.run = reload;
});

afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  target.remove();
  vi.useRealTimers();
});

describe('opening', () => {
  it('reads the stored values of the data sections, with their defaults', async () => {
    h.settings = { reminderLeadMinutes: '0', remindersEnabled: '1', autoBackupIntervalDays: 'abc', autoBackupEnabled: '1', trashRetentionDays: '30' };
    await open();
    expect(q<HTMLSelectElement>('#settings-reminder-lead')!.value).toBe('0');
    expect(text('#settings-reminder-lead option:checked')).toBe('At deadline');
    expect(q<HTMLSelectElement>('#settings-backup-interval')!.value).toBe('7');
    expect(text('[data-last-backup]')).toBe('Never backed up');
    expect(q<HTMLSelectElement>('#settings-trash-retention')!.value).toBe('30');
    expect(q<HTMLInputElement>('[data-control=auto-backup]')!.disabled).toBe(false);
    expect(text('[data-db-info]')).toContain('1.50 MB');
    expect(text('[data-section=database]')).toContain('/data/orvane.db');
    expect(text('[data-sync-status]')).toContain('never');
    expect(text('[data-section=cloud]')).toContain('device_id: dev-1');
    expect(q<HTMLInputElement>('[data-control=protection]')!.disabled).toBe(false);
  });

  it('shows 60 minutes for a missing lead and an unread protection status as off with a toast', async () => {
    h.api.appPasswordStatus = vi.fn(async () => Promise.reject('busy'));
    await open();
    expect(q<HTMLSelectElement>('#settings-reminder-lead')!.value).toBe('60');
    expect(q<HTMLSelectElement>('#settings-reminder-lead')!.disabled).toBe(true);
    expect(q<HTMLInputElement>('[data-control=protection]')!.checked).toBe(false);
    expect(toastTexts()).toContain('error: Could not read protection status');
  });

  it('ignores a settings load that fails after the dialog closed', async () => {
    let fail!: (reason: unknown) => void;
    h.api.settingsGetAll = vi.fn(() => new Promise((_resolve, reject) => (fail = reject)));
    await open();
    await unmount(app!);
    app = null;
    fail('database busy');
    await settle();
    expect(toastTexts()).toEqual([]);
  });

  it('names each switch by its row\'s title, not by the state shown beside it', async () => {
    await open();
    const names = ['show-rank', 'reminders', 'protection'].map((control) => {
      const input = q<HTMLInputElement>(`[data-control=${control}]`)!;
      const title = input.closest('.settings-row')!.querySelector('.settings-label')!;
      expect(input.getAttribute('aria-labelledby'), control).toBe(title.id);
      expect(document.getElementById(title.id), control).toBe(title);
      return title.textContent!.trim();
    });
    expect(names).toEqual(['Show rank in the top bar', 'Enable notifications', 'Password protection']);
  });

  it('without a rank shows the unavailable line and no active season button', async () => {
    rankStore.info = null;
    await open();
    expect(text('[data-rank-unavailable]')).toBe('Rank is unavailable.');
    expect(document.querySelectorAll('[data-control=season-length] .active')).toHaveLength(0);
  });
});

describe('each control saves its key on change', () => {
  const cases: [string, () => void, string, string][] = [
    ['language', () => change(q('#settings-language'), 'ja'), 'language', 'ja'],
    ['light theme', () => click('[data-control=theme] .segment:nth-child(2)'), 'theme', 'light'],
    ['accent swatch', () => click('[aria-label="Accent color #4ecdc4"]'), 'accentColor', '#4ecdc4'],
    ['accent picker', () => change(q('[data-control=accent]'), '#123456', 'input'), 'accentColor', '#123456'],
    ['text colour', () => change(q('[data-control=text-color]'), '#ff0000', 'input'), 'textColor', '#ff0000'],
    ['listed font', () => change(q('#settings-font'), 'Verdana, Geneva, sans-serif'), 'fontFamily', 'Verdana, Geneva, sans-serif'],
    ['typed font', () => change(q('[data-control=font-stack]'), '  Fira Sans, sans-serif '), 'fontFamily', 'Fira Sans, sans-serif'],
    ['font size slider', () => change(q('#settings-font-size'), '22', 'input'), 'fontSize', '22'],
    ['quick size', () => click('[data-quick-size="28"]'), 'fontSize', '28'],
    ['rank chip', () => click('[data-control=show-rank]'), 'showRank', '0'],
    ['trash retention', () => change(q('#settings-trash-retention'), '14'), 'trashRetentionDays', '14'],
  ];
  it.each(cases)('%s', async (_name, act, key, value) => {
    await open();
    act();
    await settle();
    expect(h.sets).toEqual([[key, value]]);
  });

  it('follows the theme colour again and resets the appearance', async () => {
    appearance.textColor = '#ff0000';
    await open();
    expect(q<HTMLInputElement>('[data-control=text-color]')!.value).toBe('#ff0000');
    click('[data-section=appearance] .btn-sm:not(.btn-primary)');
    expect(h.sets).toContainEqual(['textColor', '']);
    expect(q<HTMLInputElement>('[data-control=text-color]')!.value).toBe('#e6e9f0');
    h.sets = [];
    click('[data-action=reset-appearance]');
    expect(h.sets.map(([k]) => k).sort()).toEqual(['accentColor', 'fontFamily', 'fontSize', 'textColor', 'theme']);
  });

  it('shows a custom font stack as Custom until a listed font is chosen', async () => {
    appearance.font = 'Comic Neue, cursive';
    await open();
    expect(q<HTMLSelectElement>('#settings-font')!.value).toBe('__custom');
    expect(q<HTMLInputElement>('[data-control=font-stack]')!.value).toBe('Comic Neue, cursive');
    change(q('#settings-font'), 'Tahoma, Geneva, sans-serif');
    expect(q('#settings-font option[value="__custom"]')).toBeNull();
  });

  it('shows the size with its zoom and the help with 571 %', async () => {
    await open();
    change(q('#settings-font-size'), '28', 'input');
    expect(text('[data-size]')).toBe('28px (200%)');
    expect(q('[data-quick-size="28"]')!.classList.contains('btn-primary')).toBe(true);
    expect(text('[data-section=appearance]')).toContain('80px equals 571%');
  });

  it('puts back a refused trash retention', async () => {
    h.settings = { trashRetentionDays: '7' };
    h.api.settingsSet = vi.fn(async () => Promise.reject('Giá trị không hợp lệ'));
    await open();
    change(q('#settings-trash-retention'), '60');
    await settle();
    expect(q<HTMLSelectElement>('#settings-trash-retention')!.value).toBe('7');
    expect(toastTexts()).toContain('error: Could not save trash settings');
  });
});

describe('password protection', () => {
  it.each(['abc', '     ', ''])('refuses to turn on with %j and calls nothing', async (password) => {
    await open();
    change(q('#app-password'), password, 'input');
    click('[data-control=protection]');
    await settle();
    expect(h.api.appPasswordEnable).not.toHaveBeenCalled();
    expect(q<HTMLInputElement>('[data-control=protection]')!.checked).toBe(false);
    expect(toastTexts()).toContain('error: Password must contain at least 4 characters');
  });

  it('turns on with four emoji as typed, then locks the field; turns off again', async () => {
    await open();
    change(q('#app-password'), '😀😀😀😀', 'input');
    click('[data-control=show-password]');
    expect(q<HTMLInputElement>('#app-password')!.type).toBe('text');
    click('[data-control=protection]');
    expect(q<HTMLInputElement>('[data-control=protection]')!.checked).toBe(false);
    await settle();
    expect(h.api.appPasswordEnable).toHaveBeenCalledWith('😀😀😀😀');
    const box = q<HTMLInputElement>('[data-control=protection]')!;
    expect(box.checked).toBe(true);
    const field = q<HTMLInputElement>('#app-password')!;
    expect(field.disabled).toBe(true);
    expect(field.value).toBe('');
    expect(field.type).toBe('password');
    expect(field.placeholder).toBe('••••••••');
    expect(toastTexts()).toContain('success: Password protection enabled');
    click('[data-control=protection]');
    await settle();
    expect(h.api.appPasswordDisable).toHaveBeenCalledTimes(1);
    expect(q<HTMLInputElement>('[data-control=protection]')!.checked).toBe(false);
    expect(q<HTMLInputElement>('#app-password')!.disabled).toBe(false);
  });

  it('keeps the checkbox as it was when the command fails', async () => {
    h.api.appPasswordEnable = vi.fn(async () => Promise.reject('no'));
    await open();
    change(q('#app-password'), 'secret1', 'input');
    click('[data-control=protection]');
    await settle();
    expect(q<HTMLInputElement>('[data-control=protection]')!.checked).toBe(false);
    expect(q<HTMLInputElement>('#app-password')!.value).toBe('secret1');
    expect(toastTexts()).toContain('error: Could not update password protection');
  });
});

describe('rank section', () => {
  it('ignores the season length in force and changes another after its confirmation', async () => {
    await open();
    expect(q('[data-months="3"]')!.classList.contains('active')).toBe(true);
    click('[data-months="3"]');
    await settle();
    expect(document.body.textContent).not.toContain('Change season length?');
    expect(h.api.rankSetSeasonMonths).not.toHaveBeenCalled();
    h.api.rankSeasons = vi.fn(async () => [{ season: 1 }, { season: 2 }]);
    click('[data-months="6"]');
    await settle();
    // Asked first, naming what happens to past seasons; nothing changes until confirmed.
    expect(document.body.textContent).toContain('Change season length?');
    expect(document.body.textContent).toContain('Seasons will last 6 months. Past seasons are re-cut by award date');
    expect(h.api.rankSetSeasonMonths).not.toHaveBeenCalled();
    confirmButton('Change length').click();
    await settle();
    expect(h.api.rankSetSeasonMonths).toHaveBeenCalledWith(6);
    expect(document.body.textContent).not.toContain('Change season length?');
    expect(rankStore.info?.seasonMonths).toBe(6);
    expect(h.sets).toContainEqual(['lastSeason', '202501']);
    expect(toastTexts()).toContain('success: Season length is now 6 months · current: 2025 · part 1 (months 1–6)');
    expect(text('[data-season-count]')).toBe('2 seasons in history');
  });

  it('a cancelled confirmation changes nothing', async () => {
    await open();
    click('[data-months="12"]');
    await settle();
    expect(document.body.textContent).toContain('Seasons will last 1 year.');
    confirmButton('Cancel').click();
    await settle();
    expect(document.body.textContent).not.toContain('Change season length?');
    expect(h.api.rankSetSeasonMonths).not.toHaveBeenCalled();
    expect(rankStore.info?.seasonMonths).toBe(3);
  });

  it('the note beside the buttons says what a change does to past seasons', async () => {
    await open();
    expect(document.body.textContent).toContain('a project milestone counts once per season');
    expect(document.body.textContent).not.toContain('without losing data');
  });
});

describe('database', () => {
  it('a cancelled backup calls nothing', async () => {
    await open();
    click('[data-action=backup]');
    await settle();
    expect(h.saveDialog).toHaveBeenCalledTimes(1);
    const options = h.saveDialog.mock.calls[0][0];
    expect(options.defaultPath).toMatch(/^orvane-backup-\d{4}-\d{2}-\d{2}\.zip$/);
    expect(options.filters).toEqual([{ name: 'Orvane backup', extensions: ['zip'] }]);
    expect(h.api.dbBackup).not.toHaveBeenCalled();
    expect(toasts.items).toHaveLength(0);
  });

  it('backs up to the chosen file and reads the figures again', async () => {
    h.saveDialog = vi.fn(async () => '/tmp/b.zip');
    await open();
    click('[data-action=backup]');
    await settle();
    expect(h.api.dbBackup).toHaveBeenCalledWith('/tmp/b.zip');
    expect(toastTexts()).toContain('success: Backed up to /tmp/b.zip');
    expect(h.api.dbInfo).toHaveBeenCalledTimes(2);
  });

  it('a failed backup, to a file or now, says why in the words of the back end', async () => {
    const reason = 'Lỗi tệp b.zip: ổ đĩa đã đầy';
    h.saveDialog = vi.fn(async () => '/tmp/b.zip');
    h.api.dbBackup = vi.fn(async () => Promise.reject(reason));
    h.api.dbAutoBackup = vi.fn(async () => Promise.reject(reason));
    await open();
    for (const [action, toast] of [
      ['backup', `error: Backup failed: ${reason}`],
      ['backup-now', `error: Auto backup failed: ${reason}`],
    ]) {
      click(`[data-action=${action}]`);
      await settle();
      expect(toastTexts(), action).toContain(toast);
    }
  });

  it('restores after confirmation and reloads 1200 ms later', async () => {
    h.openDialog = vi.fn(async () => '/tmp/old.db');
    await open();
    click('[data-action=restore]');
    await settle();
    expect(h.openDialog.mock.calls[0][0]).toMatchObject({
      multiple: false,
      directory: false,
      filters: [{ name: 'Orvane backup', extensions: ['zip', 'db'] }],
    });
    expect(document.body.textContent).toContain('File: /tmp/old.db.');
    vi.useFakeTimers();
    buttonByText('Restore').click();
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
    expect(h.api.dbRestore).toHaveBeenCalledWith('/tmp/old.db');
    expect(toastTexts()).toContain('success: Restored. Previous data was saved as s.zip. Reloading...');
    // the whole path is in the section, where it can be selected
    flushSync();
    expect(document.querySelector('[data-safety-path]')!.textContent).toContain('/data/backups/safety/s.zip');
    expect(sessionStorage.getItem('orvane:restoreSafety')).toBe('/data/backups/safety/s.zip');
    // the reload wipes the toasts: the next page is left its word, with the safety copy's name
    expect(sessionStorage.getItem('orvane:afterReload')).toBe('Data restored from the backup. The previous data was kept in s.zip.');
    expect(document.body.textContent).not.toContain('File: /tmp/old.db.');
    await vi.advanceTimersByTimeAsync(1199);
    expect(reload).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('a failed restore closes the confirmation and does not reload', async () => {
    h.openDialog = vi.fn(async () => ['/tmp/old.zip']);
    h.api.dbRestore = vi.fn(async () => Promise.reject('bad file'));
    await open();
    click('[data-action=restore]');
    await settle();
    vi.useFakeTimers();
    buttonByText('Restore').click();
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
    expect(toastTexts()).toContain('error: Restore failed: bad file');
    expect(document.body.textContent).not.toContain('File: /tmp/old.zip.');
    await vi.advanceTimersByTimeAsync(5000);
    expect(reload).not.toHaveBeenCalled();
  });

  it('deletes all content after confirmation', async () => {
    await open();
    click('[data-action=reset-data]');
    vi.useFakeTimers();
    buttonByText('Delete data').click();
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
    expect(h.api.dbResetContent).toHaveBeenCalledTimes(1);
    expect(toastTexts()).toContain('success: Data deleted. Settings were preserved. Reloading...');
    await vi.advanceTimersByTimeAsync(899);
    expect(reload).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('reminders', () => {
  it('turning on configures and checks; turning off only configures', async () => {
    await open();
    click('[data-control=reminders]');
    await settle();
    expect(h.api.remindersConfigure).toHaveBeenCalledWith(true, 60);
    expect(h.api.remindersCheck).toHaveBeenCalledTimes(1);
    change(q('#settings-reminder-lead'), '1440');
    await settle();
    expect(h.api.remindersConfigure).toHaveBeenLastCalledWith(true, 1440);
    click('[data-control=reminders]');
    await settle();
    expect(h.api.remindersConfigure).toHaveBeenLastCalledWith(false, 1440);
    expect(h.api.remindersCheck).toHaveBeenCalledTimes(2);
  });

  it('puts both controls back on failure', async () => {
    h.api.remindersCheck = vi.fn(async () => Promise.reject('notify failed'));
    await open();
    click('[data-control=reminders]');
    await settle();
    expect(q<HTMLInputElement>('[data-control=reminders]')!.checked).toBe(false);
    expect(toastTexts()).toEqual(['error: Could not save reminder settings']);
  });
});

describe('export and import', () => {
  it('an export of no notes still says how many', async () => {
    h.openDialog = vi.fn(async () => '/tmp/out');
    await open();
    click('[data-action=export-markdown]');
    await settle();
    expect(h.openDialog.mock.calls[0][0]).toMatchObject({ directory: true, multiple: false });
    expect(h.api.exportNotesMarkdown).toHaveBeenCalledWith('/tmp/out');
    expect(toastTexts()).toContain('success: Exported 0 notes');
  });

  it('one chosen Markdown file is sent as a list of one, and two quick clicks import once', async () => {
    let answer!: (value: unknown) => void;
    h.openDialog = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    await open();
    click('[data-action=import-markdown]');
    click('[data-action=import-markdown]');
    answer('/tmp/a.md');
    await settle();
    expect(h.openDialog).toHaveBeenCalledTimes(1);
    expect(h.openDialog.mock.calls[0][0]).toMatchObject({
      multiple: true,
      filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }],
    });
    expect(h.api.importMarkdown).toHaveBeenCalledTimes(1);
    expect(h.api.importMarkdown).toHaveBeenCalledWith(['/tmp/a.md']);
    expect(toastTexts()).toContain('success: Imported 2 notes');
  });

  it('a Trello import refreshes the rank before its toast', async () => {
    h.openDialog = vi.fn(async () => '/tmp/board.json');
    await open();
    click('[data-action=import-trello]');
    await settle();
    expect(h.api.importTrello).toHaveBeenCalledWith('/tmp/board.json');
    expect(h.api.rankStatus).toHaveBeenCalled();
    expect(toastTexts()).toContain('success: Imported 1 project and 8 tasks');
  });

  it('every import shows the processing note and disables the buttons while it runs, then its counts', async () => {
    const pending: ((value: unknown) => void)[] = [];
    const later = () => new Promise((resolve) => pending.push(resolve));
    h.openDialog = vi.fn(async () => '/tmp/chosen');
    h.api.importMarkdown = vi.fn(later);
    h.api.importZip = vi.fn(later);
    h.api.importTrello = vi.fn(later);
    h.api.importNotionCsv = vi.fn(later);
    await open();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const note = '[data-section=transfer] [data-busy-note]';
    const runs: [string, object, string][] = [
      ['import-markdown-folder', { projects: 0, tasks: 0, notes: 12 }, 'success: Imported 12 notes'],
      ['import-zip', { projects: 0, tasks: 0, notes: 3 }, 'success: Imported 3 notes'],
      ['import-trello', { projects: 1, tasks: 5000, notes: 0 }, 'success: Imported 1 project and 5000 tasks'],
      ['import-notion', { projects: 0, tasks: 0, notes: 7 }, 'success: Imported 7 notes'],
    ];
    for (const [action, answer, toast] of runs) {
      click(`[data-action=${action}]`);
      await vi.advanceTimersByTimeAsync(400);
      flushSync();
      expect(text(note), action).toBe('Processing...');
      for (const other of ['import-markdown', 'import-zip', 'import-trello', 'import-notion', 'export-zip'])
        expect(q<HTMLButtonElement>(`[data-action=${other}]`)!.disabled, `${action}: ${other}`).toBe(true);
      expect(toastTexts(), action).not.toContain(toast);
      pending.shift()!(answer);
      await vi.advanceTimersByTimeAsync(0);
      flushSync();
      expect(q(note), action).toBeNull();
      expect(q<HTMLButtonElement>('[data-action=import-notion]')!.disabled, action).toBe(false);
      expect(toastTexts(), action).toContain(toast);
    }
  });

  it('a failed import shows the import failure text', async () => {
    h.openDialog = vi.fn(async () => '/tmp/x.csv');
    h.api.importNotionCsv = vi.fn(async () => Promise.reject('File CSV không hợp lệ'));
    await open();
    click('[data-action=import-notion]');
    await settle();
    expect(toastTexts()).toContain('error: Could not import data: File CSV không hợp lệ');
  });

  it('the PDF export opens a print window', async () => {
    await open();
    click('[data-action=export-pdf]');
    await settle();
    expect(h.createWindow.mock.calls[0][0]).toMatchObject({ url: '/?mode=print-notes', width: 900, height: 760 });
  });
});

describe('automatic backup', () => {
  it('back up now with a null answer shows nothing and keeps the last time', async () => {
    h.api.dbAutoBackup = vi.fn(async () => null);
    await open();
    click('[data-action=backup-now]');
    await settle();
    expect(h.api.dbAutoBackup).toHaveBeenCalledWith(true);
    expect(toasts.items).toHaveLength(0);
    expect(text('[data-last-backup]')).toBe('Never backed up');
  });

  it('switching on sends the shown interval; a refusal puts the switch back', async () => {
    h.settings = { autoBackupIntervalDays: '14' };
    await open();
    click('[data-control=auto-backup]');
    await settle();
    expect(h.api.dbAutoBackupConfigure).toHaveBeenCalledWith(true, 14);
    h.api.dbAutoBackupConfigure = vi.fn(async () => Promise.reject('bad'));
    change(q('#settings-backup-interval'), '30');
    await settle();
    expect(q<HTMLSelectElement>('#settings-backup-interval')!.value).toBe('14');
    expect(toastTexts()).toContain('error: Auto backup failed');
  });
});

describe('progress of long operations', () => {
  it('a backup, a backup now and an export show the processing note once they outlast a moment', async () => {
    const pending: ((value: unknown) => void)[] = [];
    const later = () => new Promise((resolve) => pending.push(resolve));
    h.saveDialog = vi.fn(async () => '/tmp/b.zip');
    h.openDialog = vi.fn(async () => '/tmp/md');
    h.api.dbBackup = vi.fn(later);
    h.api.dbAutoBackup = vi.fn(later);
    h.api.exportNotesMarkdown = vi.fn(later);
    await open();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const runs: [string, string, unknown, string][] = [
      ['backup', 'database', '/tmp/b.zip', 'success: Backed up to /tmp/b.zip'],
      ['backup-now', 'auto-backup', '/data/backups/orvane-auto-20261216-0190f1c2-7d4e-7aa1-9b1c-3f5e2d8a9c10.zip', 'success: Backed up to orvane-auto-20261216-0190f1c2-7d4e-7aa1-9b1c-3f5e2d8a9c10.zip'],
      ['export-markdown', 'transfer', 2, 'success: Exported 2 notes'],
    ];
    for (const [action, section, answer, toast] of runs) {
      const note = `[data-section=${section}] [data-busy-note]`;
      click(`[data-action=${action}]`);
      await vi.advanceTimersByTimeAsync(399);
      flushSync();
      expect(q(note), action).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      flushSync();
      expect(text(note), action).toBe('Processing...');
      expect(q(note)!.getAttribute('role')).toBe('status');
      pending.shift()!(answer);
      await vi.advanceTimersByTimeAsync(0);
      flushSync();
      expect(q(note), action).toBeNull();
      expect(toastTexts()).toContain(toast);
    }
    // the toast names the file; the section keeps its whole path
    expect(text('[data-last-backup-path]')).toBe(
      'Latest backup file: /data/backups/orvane-auto-20261216-0190f1c2-7d4e-7aa1-9b1c-3f5e2d8a9c10.zip',
    );
  });
});

describe('operations that must not overlap', () => {
  // The controls each operation disables while its command runs, and some that stay free.
  const controls = {
    season: '[data-months="12"]',
    backup: '[data-action=backup]',
    restore: '[data-action=restore]',
    reset: '[data-action=reset-data]',
    backupNow: '[data-action=backup-now]',
    autoBackup: '[data-control=auto-backup]',
    exportZip: '[data-action=export-zip]',
    importNotion: '[data-action=import-notion]',
    protection: '[data-control=protection]',
    password: '#app-password',
    reminders: '[data-control=reminders]',
    reminderLead: '#settings-reminder-lead',
    trash: '#settings-trash-retention',
  };
  type Control = keyof typeof controls;
  const disabled = (name: Control) => q<HTMLButtonElement | HTMLInputElement | HTMLSelectElement>(controls[name])!.disabled;

  const cases: [string, string, () => unknown, Control[], Control[], Record<string, string>?][] = [
    [
      'a new season length',
      'rankSetSeasonMonths',
      () => {
        click('[data-months="6"]');
        confirmButton('Change length').click();
      },
      ['season', 'backup', 'restore', 'reset'],
      ['backupNow', 'exportZip', 'protection'],
    ],
    ['a backup to a file', 'dbBackup', () => click(controls.backup), ['season', 'backup', 'restore', 'reset'], ['backupNow', 'autoBackup', 'exportZip']],
    [
      'a restore',
      'dbRestore',
      () => {
        click(controls.restore);
        return settle().then(() => buttonByText('Restore').click());
      },
      ['season', 'backup', 'restore', 'reset'],
      ['backupNow', 'exportZip'],
    ],
    [
      'a reset',
      'dbResetContent',
      () => {
        click(controls.reset);
        buttonByText('Delete data').click();
      },
      ['season', 'backup', 'restore', 'reset'],
      ['backupNow', 'importNotion'],
    ],
    ['back up now', 'dbAutoBackup', () => click(controls.backupNow), ['backupNow', 'autoBackup'], ['season', 'backup', 'restore', 'exportZip']],
    ['an import', 'importNotionCsv', () => click(controls.importNotion), ['importNotion', 'exportZip'], ['season', 'backup', 'backupNow']],
    [
      'a password change',
      'appPasswordEnable',
      () => {
        change(q(controls.password), 'secret1', 'input');
        click(controls.protection);
      },
      ['protection', 'password'],
      ['season', 'backup', 'reminders'],
    ],
    [
      'a reminder change',
      'remindersConfigure',
      () => change(q(controls.reminderLead), '30'),
      ['reminders', 'reminderLead'],
      ['trash', 'protection'],
      { remindersEnabled: '1' },
    ],
    ['a trash retention', 'settingsSet', () => change(q(controls.trash), '14'), ['trash'], ['reminders', 'autoBackup']],
  ];

  it.each(cases)('%s disables only its own controls until it ends', async (_name, command, start, busy, free, stored = {}) => {
    h.settings = stored;
    h.saveDialog = vi.fn(async () => '/tmp/b.zip');
    h.openDialog = vi.fn(async () => '/tmp/chosen');
    let fail!: (reason: unknown) => void;
    h.api[command] = vi.fn(() => new Promise((_resolve, reject) => (fail = reject)));
    await open();
    await start();
    await settle();
    expect(h.api[command]).toHaveBeenCalledTimes(1);
    for (const name of busy) expect(disabled(name), `${name} while running`).toBe(true);
    for (const name of free) expect(disabled(name), `${name} while running`).toBe(false);
    // a failure ends it without a reload, which would reach the next case
    fail('stopped');
    await settle();
    for (const name of busy) expect(disabled(name), `${name} after`).toBe(false);
  });
});
