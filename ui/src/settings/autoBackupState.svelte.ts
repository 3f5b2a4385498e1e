// The automatic backup: its switch and interval, sent together, and "back up
// now". One busy flag covers all three, and holds until the stored values are read.
import { CommandApi } from '../lib/commands';
import { failureText } from '../shared/actions';
import { fileName } from '../shared/format';
import { translate } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import type { SettingsSession } from './settingsShared.svelte';
import { DEFAULT_BACKUP_INTERVAL, type DataSettings } from './settingsValues';

export class AutoBackupState {
  on = $state(false);
  intervalDays = $state(DEFAULT_BACKUP_INTERVAL);
  last: number | null = $state(null);
  /** The file "back up now" wrote in this window, shown whole in the section. */
  lastPath: string | null = $state(null);
  busy = $state(true);
  /** "Back up now" is running (the section shows a progress note). */
  nowRunning = $state(false);
  readonly #session: SettingsSession;

  constructor(session: SettingsSession) {
    this.#session = session;
  }

  apply(data: DataSettings): void {
    this.on = data.autoBackupEnabled;
    this.intervalDays = data.autoBackupIntervalDays;
    this.last = data.lastAutoBackup;
  }

  /** The stored values were read, or could not be. */
  loaded(): void {
    this.busy = false;
  }

  async #configure(enabled: boolean, interval: number): Promise<void> {
    if (this.busy) return;
    const old = { enabled: this.on, interval: this.intervalDays };
    this.on = enabled;
    this.intervalDays = interval;
    this.busy = true;
    try {
      await CommandApi.dbAutoBackupConfigure(enabled, interval);
    } catch {
      this.on = old.enabled;
      this.intervalDays = old.interval;
      toasts.error(translate('settings.autoBackupFail'));
    } finally {
      this.busy = false;
    }
  }

  setEnabled(enabled: boolean): Promise<void> {
    return this.#configure(enabled, this.intervalDays);
  }

  setIntervalDays(days: number): Promise<void> {
    return this.#configure(this.on, days);
  }

  async backupNow(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.nowRunning = true;
    try {
      const path = await CommandApi.dbAutoBackup(true);
      if (path) {
        // the name in the toast; the whole path stays in the section
        toasts.success(translate('settings.backupSuccess', { path: fileName(path) }));
        this.last = this.#session.now();
        this.lastPath = path;
      }
    } catch (error) {
      // the back end's reason after the page's own words, as the other transfers show it
      const reason = failureText(error);
      const failed = translate('settings.autoBackupFail');
      toasts.error(reason === '' ? failed : `${failed}: ${reason}`);
    } finally {
      this.nowRunning = false;
      this.busy = false;
    }
  }
}
