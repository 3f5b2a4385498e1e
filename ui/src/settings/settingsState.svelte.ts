// The settings dialog's own state and actions: created when the dialog opens,
// dropped when it closes. Each control saves its own key at once; busy flags
// keep each operation single.
import { CommandApi } from '../lib/commands';
import { openDialog, saveDialog } from '../lib/ipc';
import type { DbInfo, SeasonSummary, SyncStatus } from '../lib/types';
import { rankStore, seasonName } from '../shared/rankStore.svelte';
import { failureText, runAction } from '../shared/actions';
import { keepForNextPage } from '../shared/afterReload';
import { fileName } from '../shared/format';
import { translate } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import { openPrintWindow } from '../shared/windows';
import {
  DEFAULT_BACKUP_INTERVAL,
  DEFAULT_REMINDER_LEAD,
  PASSWORD_MIN,
  codePointLength,
  dateStamp,
  pathList,
  readDataSettings,
} from './settingsValues';

export const RESTORE_RELOAD_MS = 1200;
export const RESET_RELOAD_MS = 900;

const BACKUP_FILTER = { name: 'Orvane backup', extensions: ['zip'] };
const RESTORE_FILTER = { name: 'Orvane backup', extensions: ['zip', 'db'] };
const ZIP_FILTER = { name: 'ZIP', extensions: ['zip'] };

/** Runs a file dialog; a refused dialog shows the shell's text and counts as nothing chosen. */
async function ask<T>(dialog: () => Promise<T>): Promise<T | null> {
  const answer = await runAction(dialog);
  return answer === undefined || answer === true ? null : (answer as T);
}

/** How the page reloads after a restore or a reset; replaced by tests. */
export const pageReload = { run: (): void => window.location.reload() };

export interface SettingsStateDeps {
  reload?: () => void;
  now?: () => number;
}

export class SettingsState {
  dbInfo: DbInfo | null = $state(null);
  syncStatus: SyncStatus | null = $state(null);
  seasonHistory: SeasonSummary[] = $state([]);
  rankDbBusy = $state(false);
  /** A backup to a file or a "back up now" is running (the page shows a progress note). */
  backupRunning = $state(false);
  backupNowRunning = $state(false);
  restorePath: string | null = $state(null);
  resetOpen = $state(false);
  /** The season length waiting for the user's confirmation. */
  seasonPending: number | null = $state(null);

  protectionOn = $state(false);
  newPassword = $state('');
  passwordShown = $state(false);
  protectionBusy = $state(true);

  trashRetentionDays = $state(0);
  trashSaving = $state(false);
  autoBackupOn = $state(false);
  backupIntervalDays = $state(DEFAULT_BACKUP_INTERVAL);
  lastAutoBackup: number | null = $state(null);
  /** The file "back up now" wrote in this window, shown whole in the section. */
  lastAutoBackupPath: string | null = $state(null);
  autoBackupBusy = $state(true);
  remindersOn = $state(false);
  reminderLead = $state(DEFAULT_REMINDER_LEAD);
  remindersSaving = $state(false);
  transferBusy = $state(false);

  #open = true;
  #transferActive = false;
  readonly #reload: () => void;
  readonly #now: () => number;

  constructor(deps: SettingsStateDeps = {}) {
    this.#reload = deps.reload ?? (() => pageReload.run());
    this.#now = deps.now ?? Date.now;
  }

  /** The dialog closed: late answers of the settings load are ignored. */
  close(): void {
    this.#open = false;
  }

  // ---- opening ----

  /** Starts every load of the opening; resolves when all have ended. */
  start(): Promise<unknown> {
    return Promise.all([
      this.#loadSettings(),
      runAction(() => CommandApi.dbInfo()).then((info) => {
        if (info && info !== true) this.dbInfo = info;
      }),
      runAction(() => CommandApi.syncStatus()).then((status) => {
        if (status && status !== true) this.syncStatus = status;
      }),
      this.#loadSeasons(true),
      this.#loadProtection(),
    ]);
  }

  async #loadSettings(): Promise<void> {
    try {
      const settings = await CommandApi.settingsGetAll();
      if (!this.#open) return;
      const data = readDataSettings(settings);
      this.trashRetentionDays = data.trashRetentionDays;
      this.autoBackupOn = data.autoBackupEnabled;
      this.backupIntervalDays = data.autoBackupIntervalDays;
      this.lastAutoBackup = data.lastAutoBackup;
      this.remindersOn = data.remindersEnabled;
      this.reminderLead = data.reminderLeadMinutes;
    } catch (error) {
      if (this.#open) toasts.error(failureText(error));
    } finally {
      if (this.#open) this.autoBackupBusy = false;
    }
  }

  async #loadSeasons(atOpening: boolean): Promise<void> {
    try {
      this.seasonHistory = (await CommandApi.rankSeasons()) ?? [];
    } catch (error) {
      // at the opening the history counts as empty; later the old one stays
      if (atOpening) {
        this.seasonHistory = [];
        toasts.error(failureText(error));
      }
    }
  }

  async #loadProtection(): Promise<void> {
    try {
      this.protectionOn = (await CommandApi.appPasswordStatus()) === true;
    } catch {
      this.protectionOn = false;
      toasts.error(translate('settings.passwordStatusFail'));
    } finally {
      this.protectionBusy = false;
    }
  }

  // ---- security ----

  /** The checkbox asked for `want`; the checkbox itself shows `protectionOn` until this succeeds. */
  async setProtection(want: boolean): Promise<void> {
    if (this.protectionBusy) return;
    const password = this.newPassword;
    if (want && (codePointLength(password) < PASSWORD_MIN || password.trim() === '')) {
      toasts.error(translate('settings.passwordTooShort', { count: PASSWORD_MIN }));
      return;
    }
    this.protectionBusy = true;
    const done = await runAction(
      async () => {
        if (want) await CommandApi.appPasswordEnable(password);
        else await CommandApi.appPasswordDisable();
        return true;
      },
      {
        success: translate(want ? 'settings.passwordEnabledSuccess' : 'settings.passwordDisabledSuccess'),
        failure: translate('settings.passwordSaveFail'),
      },
    );
    this.protectionBusy = false;
    if (done) {
      this.protectionOn = want;
      this.newPassword = '';
      this.passwordShown = false;
    }
  }

  // ---- rank ----

  /** A change of length re-cuts past seasons for good, so it waits for a confirmation. */
  askSeasonMonths(months: number): void {
    if (this.rankDbBusy || months === rankStore.info?.seasonMonths) return;
    this.seasonPending = months;
  }

  cancelSeasonMonths(): void {
    this.seasonPending = null;
  }

  async setSeasonMonths(months: number): Promise<void> {
    this.seasonPending = null;
    if (this.rankDbBusy || months === rankStore.info?.seasonMonths) return;
    this.rankDbBusy = true;
    const status = await runAction(() => CommandApi.rankSetSeasonMonths(months), {
      failure: translate('settings.seasonChangeFail'),
    });
    this.rankDbBusy = false;
    if (!status || status === true) return;
    await rankStore.seasonLengthChanged(status);
    toasts.success(
      months === 12
        ? translate('settings.seasonChangedYear')
        : translate('settings.seasonChangedMonths', { count: months, season: seasonName(status) }),
    );
    await this.#loadSeasons(false);
  }

  // ---- database ----

  async backupToFile(): Promise<void> {
    if (this.rankDbBusy) return;
    const path = await ask(() =>
      saveDialog({
        title: translate('settings.backupDialog'),
        defaultPath: `orvane-backup-${dateStamp(this.#now())}.zip`,
        filters: [BACKUP_FILTER],
      }),
    );
    if (!path) return;
    this.rankDbBusy = true;
    this.backupRunning = true;
    const written = await runAction(() => CommandApi.dbBackup(path), { failure: translate('settings.backupFail') });
    this.backupRunning = false;
    this.rankDbBusy = false;
    if (written === undefined || written === true) return;
    toasts.success(translate('settings.backupSuccess', { path: written }));
    try {
      this.dbInfo = await CommandApi.dbInfo();
    } catch {
      // the old figures stay
    }
  }

  async chooseRestoreFile(): Promise<void> {
    if (this.rankDbBusy) return;
    const answer = await ask(() =>
      openDialog({
        title: translate('settings.restoreDialog'),
        multiple: false,
        directory: false,
        filters: [RESTORE_FILTER],
      }),
    );
    const path = pathList(answer)[0];
    if (path) this.restorePath = path;
  }

  cancelRestore(): void {
    this.restorePath = null;
  }

  async confirmRestore(): Promise<void> {
    const path = this.restorePath;
    if (path === null || this.rankDbBusy) return;
    this.rankDbBusy = true;
    const safety = await runAction(() => CommandApi.dbRestore(path), {
      failure: translate('settings.restoreFail'),
      withReason: true,
    });
    this.rankDbBusy = false;
    this.restorePath = null;
    if (safety === undefined || safety === true) return;
    toasts.success(translate('settings.restoreSuccess', { path: safety }));
    // the reload wipes this toast: the next page says it again, with the safety copy's name
    keepForNextPage(`${translate('settings.restoredNotice')} ${translate('settings.restoredSafety', { name: fileName(safety) })}`);
    setTimeout(this.#reload, RESTORE_RELOAD_MS);
  }

  async confirmReset(): Promise<void> {
    if (this.rankDbBusy) return;
    this.rankDbBusy = true;
    const done = await runAction(
      async () => {
        await CommandApi.dbResetContent();
        return true;
      },
      { failure: translate('settings.resetDataFail') },
    );
    this.rankDbBusy = false;
    this.resetOpen = false;
    if (!done) return;
    toasts.success(translate('settings.resetDataSuccess'));
    setTimeout(this.#reload, RESET_RELOAD_MS);
  }

  // ---- reminders ----

  async configureReminders(enabled: boolean, lead: number): Promise<void> {
    if (this.remindersSaving) return;
    const old = { enabled: this.remindersOn, lead: this.reminderLead };
    this.remindersOn = enabled;
    this.reminderLead = lead;
    this.remindersSaving = true;
    try {
      await CommandApi.remindersConfigure(enabled, lead);
      if (enabled) await CommandApi.remindersCheck();
    } catch {
      this.remindersOn = old.enabled;
      this.reminderLead = old.lead;
      toasts.error(translate('reminder.saveFail'));
    } finally {
      this.remindersSaving = false;
    }
  }

  // ---- export and import ----

  async #transfer<T>(
    choose: () => Promise<string[]>,
    run: (paths: string[]) => Promise<T>,
    failureKey: string,
    done: (result: T) => Promise<void> | void,
  ): Promise<void> {
    if (this.#transferActive) return;
    this.#transferActive = true;
    try {
      const paths = await choose();
      if (paths.length === 0) return;
      this.transferBusy = true;
      const result = await runAction(() => run(paths), { failure: translate(failureKey), withReason: true });
      this.transferBusy = false;
      if (result !== undefined) await done(result as T);
    } finally {
      this.transferBusy = false;
      this.#transferActive = false;
    }
  }

  #exported = (count: number) => {
    toasts.success(translate('transfer.exportSuccess', { count }));
  };

  #imported = (result: { projects: number; tasks: number; notes: number }) => {
    toasts.success(translate('transfer.importSuccess', { ...result }));
  };

  #openOne(title: string, filter?: { name: string; extensions: string[] }, directory = false) {
    return async () =>
      pathList(
        await ask(() =>
          openDialog({ title, multiple: false, directory, ...(filter ? { filters: [filter] } : {}) }),
        ),
      ).slice(0, 1);
  }

  exportMarkdown(): Promise<void> {
    return this.#transfer(
      this.#openOne(translate('transfer.exportMarkdown'), undefined, true),
      ([folder]) => CommandApi.exportNotesMarkdown(folder),
      'transfer.exportFail',
      this.#exported,
    );
  }

  exportZip(): Promise<void> {
    return this.#transfer(
      async () =>
        pathList(
          await ask(() =>
            saveDialog({
              title: translate('transfer.exportZip'),
              defaultPath: `Orvane-notes-${dateStamp(this.#now())}.zip`,
              filters: [ZIP_FILTER],
            }),
          ),
        ),
      ([path]) => CommandApi.exportNotesZip(path),
      'transfer.exportFail',
      this.#exported,
    );
  }

  exportPdf(): Promise<boolean> {
    return openPrintWindow();
  }

  importMarkdownFiles(): Promise<void> {
    return this.#transfer(
      async () =>
        pathList(
          await ask(() =>
            openDialog({
              title: translate('transfer.importMarkdown'),
              multiple: true,
              directory: false,
              filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }],
            }),
          ),
        ),
      (paths) => CommandApi.importMarkdown(paths),
      'transfer.importFail',
      this.#imported,
    );
  }

  importMarkdownFolder(): Promise<void> {
    return this.#transfer(
      this.#openOne(translate('transfer.importMarkdownFolder'), undefined, true),
      (paths) => CommandApi.importMarkdown(paths),
      'transfer.importFail',
      this.#imported,
    );
  }

  importZip(): Promise<void> {
    return this.#transfer(
      this.#openOne(translate('transfer.import.zip'), ZIP_FILTER),
      ([path]) => CommandApi.importZip(path),
      'transfer.importFail',
      this.#imported,
    );
  }

  importTrello(): Promise<void> {
    return this.#transfer(
      this.#openOne(translate('transfer.import.trello'), { name: 'JSON', extensions: ['json'] }),
      ([path]) => CommandApi.importTrello(path),
      'transfer.importFail',
      async (result) => {
        await rankStore.refresh();
        this.#imported(result);
      },
    );
  }

  importNotion(): Promise<void> {
    return this.#transfer(
      this.#openOne(translate('transfer.import.notion'), { name: 'CSV', extensions: ['csv'] }),
      ([path]) => CommandApi.importNotionCsv(path),
      'transfer.importFail',
      this.#imported,
    );
  }

  // ---- trash ----

  async setTrashRetention(days: number): Promise<void> {
    if (this.trashSaving) return;
    const old = this.trashRetentionDays;
    this.trashRetentionDays = days;
    this.trashSaving = true;
    try {
      await CommandApi.settingsSet('trashRetentionDays', String(days));
    } catch {
      this.trashRetentionDays = old;
      toasts.error(translate('settings.trashRetentionFail'));
    } finally {
      this.trashSaving = false;
    }
  }

  // ---- automatic backup ----

  async #configureAutoBackup(enabled: boolean, interval: number): Promise<void> {
    if (this.autoBackupBusy) return;
    const old = { enabled: this.autoBackupOn, interval: this.backupIntervalDays };
    this.autoBackupOn = enabled;
    this.backupIntervalDays = interval;
    this.autoBackupBusy = true;
    try {
      await CommandApi.dbAutoBackupConfigure(enabled, interval);
    } catch {
      this.autoBackupOn = old.enabled;
      this.backupIntervalDays = old.interval;
      toasts.error(translate('settings.autoBackupFail'));
    } finally {
      this.autoBackupBusy = false;
    }
  }

  setAutoBackup(enabled: boolean): Promise<void> {
    return this.#configureAutoBackup(enabled, this.backupIntervalDays);
  }

  setBackupInterval(days: number): Promise<void> {
    return this.#configureAutoBackup(this.autoBackupOn, days);
  }

  async backupNow(): Promise<void> {
    if (this.autoBackupBusy) return;
    this.autoBackupBusy = true;
    this.backupNowRunning = true;
    try {
      const path = await CommandApi.dbAutoBackup(true);
      if (path) {
        // the name in the toast; the whole path stays in the section
        toasts.success(translate('settings.backupSuccess', { path: fileName(path) }));
        this.lastAutoBackup = this.#now();
        this.lastAutoBackupPath = path;
      }
    } catch {
      toasts.error(translate('settings.autoBackupFail'));
    } finally {
      this.backupNowRunning = false;
      this.autoBackupBusy = false;
    }
  }
}
