// The database section: its figures, a backup to a chosen file, a restore and
// a reset of the content, each after its own confirmation. A restore and a
// reset reload the page once their toast has been seen.
import { CommandApi } from '../lib/commands';
import { openDialog, saveDialog } from '../lib/ipc';
import type { DbInfo } from '../lib/types';
import { runAction } from '../shared/actions';
import { keepForNextPage } from '../shared/afterReload';
import { fileName } from '../shared/format';
import { translate } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import { ask, type BusyFlag, type SettingsSession } from './settingsShared.svelte';
import { dateStamp, pathList } from './settingsValues';

export const RESTORE_RELOAD_MS = 1200;
export const RESET_RELOAD_MS = 900;

// The safety copy of the last restore, for the section of the reloaded page: the toast names
// only its file, the whole path is shown there where it can be selected.
const SAFETY_KEY = 'orvane:restoreSafety';

function storedSafety(): string | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage.getItem(SAFETY_KEY);
  } catch {
    return null;
  }
}

const BACKUP_FILTER = { name: 'Orvane backup', extensions: ['zip'] };
const RESTORE_FILTER = { name: 'Orvane backup', extensions: ['zip', 'db'] };

export class DatabaseState {
  info: DbInfo | null = $state(null);
  /** A backup to a file is running (the section shows a progress note). */
  backupRunning = $state(false);
  restorePath: string | null = $state(null);
  /** Where the last restore of this window kept the data it replaced. */
  safetyPath: string | null = $state(storedSafety());
  resetOpen = $state(false);
  readonly #session: SettingsSession;
  /** Shared with the rank section: a new season length never runs beside these. */
  readonly #rankDb: BusyFlag;

  constructor(session: SettingsSession, rankDb: BusyFlag) {
    this.#session = session;
    this.#rankDb = rankDb;
  }

  get busy(): boolean {
    return this.#rankDb.busy;
  }

  load(): Promise<void> {
    return runAction(() => CommandApi.dbInfo()).then((info) => {
      if (info && info !== true) this.info = info;
    });
  }

  async backupToFile(): Promise<void> {
    if (this.busy) return;
    const path = await ask(() =>
      saveDialog({
        title: translate('settings.backupDialog'),
        defaultPath: `orvane-backup-${dateStamp(this.#session.now())}.zip`,
        filters: [BACKUP_FILTER],
      }),
    );
    if (!path) return;
    const written = await this.#rankDb.hold(async () => {
      this.backupRunning = true;
      const answer = await runAction(() => CommandApi.dbBackup(path), {
        failure: translate('settings.backupFail'),
        withReason: true,
      });
      this.backupRunning = false;
      return answer;
    });
    if (written === undefined || written === true) return;
    toasts.success(translate('settings.backupSuccess', { path: written }));
    try {
      this.info = await CommandApi.dbInfo();
    } catch {
      // the old figures stay
    }
  }

  async chooseRestoreFile(): Promise<void> {
    if (this.busy) return;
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
    if (path === null || this.busy) return;
    const safety = await this.#rankDb.hold(() =>
      runAction(() => CommandApi.dbRestore(path), { failure: translate('settings.restoreFail'), withReason: true }),
    );
    this.restorePath = null;
    if (safety === undefined || safety === true) return;
    toasts.success(translate('settings.restoreSuccess', { name: fileName(safety) }));
    this.safetyPath = safety;
    try {
      sessionStorage.setItem(SAFETY_KEY, safety);
    } catch {
      // no storage: the next page does not show the path
    }
    // the reload wipes this toast: the next page says it again, with the safety copy's name
    keepForNextPage(`${translate('settings.restoredNotice')} ${translate('settings.restoredSafety', { name: fileName(safety) })}`);
    setTimeout(this.#session.reload, RESTORE_RELOAD_MS);
  }

  async confirmReset(): Promise<void> {
    if (this.busy) return;
    const done = await this.#rankDb.hold(() =>
      runAction(
        async () => {
          await CommandApi.dbResetContent();
          return true;
        },
        { failure: translate('settings.resetDataFail') },
      ),
    );
    this.resetOpen = false;
    if (!done) return;
    toasts.success(translate('settings.resetDataSuccess'));
    setTimeout(this.#session.reload, RESET_RELOAD_MS);
  }
}
