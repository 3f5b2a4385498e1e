// What the settings sections share: one opening of the dialog (its close, the
// page reload after a restore or a reset, the clock of the offered file names,
// the one read of the stored settings), the file dialogs, and the busy flag that
// keeps two sections' operations from running at once.
import { CommandApi } from '../lib/commands';
import { failureText, runAction } from '../shared/actions';
import { toasts } from '../shared/toasts.svelte';
import { readDataSettings, type DataSettings } from './settingsValues';

/** How the page reloads after a restore or a reset; replaced by tests. */
export const pageReload = { run: (): void => window.location.reload() };

/** Runs a file dialog; a refused dialog shows the shell's text and counts as nothing chosen. */
export async function ask<T>(dialog: () => Promise<T>): Promise<T | null> {
  const answer = await runAction(dialog);
  return answer === undefined || answer === true ? null : (answer as T);
}

export interface SettingsSessionDeps {
  reload?: () => void;
  now?: () => number;
}

/** One opening of the dialog: created when it opens, closed when it closes. */
export class SettingsSession {
  readonly reload: () => void;
  readonly now: () => number;
  #open = true;

  constructor(deps: SettingsSessionDeps = {}) {
    this.reload = deps.reload ?? (() => pageReload.run());
    this.now = deps.now ?? Date.now;
  }

  /** The dialog closed: late answers of the settings load are ignored. */
  close(): void {
    this.#open = false;
  }

  /**
   * Reads the stored settings once for the sections that keep theirs there;
   * `settled` follows either way, unless the dialog closed meanwhile.
   */
  async readStored(take: (data: DataSettings) => void, settled: () => void): Promise<void> {
    try {
      const settings = await CommandApi.settingsGetAll();
      if (!this.#open) return;
      take(readDataSettings(settings));
    } catch (error) {
      if (this.#open) toasts.error(failureText(error));
    } finally {
      if (this.#open) settled();
    }
  }
}

/** A busy flag two sections share, so that their operations never overlap. */
export class BusyFlag {
  busy = $state(false);

  /** Holds the flag while `work` runs. */
  async hold<T>(work: () => Promise<T>): Promise<T> {
    this.busy = true;
    try {
      return await work();
    } finally {
      this.busy = false;
    }
  }
}
