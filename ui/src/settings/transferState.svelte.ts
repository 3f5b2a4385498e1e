// The exports and imports of the transfer section. One runs at a time: from the
// first dialog on, another click is ignored, and the buttons are disabled while
// its command runs.
import { CommandApi } from '../lib/commands';
import { openDialog, saveDialog } from '../lib/ipc';
import { runAction } from '../shared/actions';
import { countList, translate } from '../shared/i18n';
import { rankStore } from '../shared/rankStore.svelte';
import { toasts } from '../shared/toasts.svelte';
import { openPrintWindow } from '../shared/windows';
import { ask, type SettingsSession } from './settingsShared.svelte';
import { dateStamp, pathList } from './settingsValues';

const ZIP_FILTER = { name: 'ZIP', extensions: ['zip'] };

export class TransferState {
  /** A command runs (the section shows a progress note). */
  busy = $state(false);
  #active = false;
  readonly #session: SettingsSession;

  constructor(session: SettingsSession) {
    this.#session = session;
  }

  async #transfer<T>(
    choose: () => Promise<string[]>,
    run: (paths: string[]) => Promise<T>,
    failureKey: string,
    done: (result: T) => Promise<void> | void,
  ): Promise<void> {
    if (this.#active) return;
    this.#active = true;
    try {
      const paths = await choose();
      if (paths.length === 0) return;
      this.busy = true;
      const result = await runAction(() => run(paths), { failure: translate(failureKey), withReason: true });
      this.busy = false;
      if (result !== undefined) await done(result as T);
    } finally {
      this.busy = false;
      this.#active = false;
    }
  }

  #exported = (count: number) => {
    toasts.success(translate('transfer.exportSuccess', { count }));
  };

  #imported = (result: { projects: number; tasks: number; notes: number }) => {
    const items = countList([
      ['common.projectCount', result.projects],
      ['common.taskCount', result.tasks],
      ['common.noteCount', result.notes],
    ]);
    toasts.success(translate('transfer.importSuccess', { items }));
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
              defaultPath: `Orvane-notes-${dateStamp(this.#session.now())}.zip`,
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
}
