// How long the trash keeps what was deleted; a refused value is put back.
import { CommandApi } from '../lib/commands';
import { translate } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import type { DataSettings } from './settingsValues';

export class TrashState {
  retentionDays = $state(0);
  saving = $state(false);

  apply(data: DataSettings): void {
    this.retentionDays = data.trashRetentionDays;
  }

  async setRetention(days: number): Promise<void> {
    if (this.saving) return;
    const old = this.retentionDays;
    this.retentionDays = days;
    this.saving = true;
    try {
      await CommandApi.settingsSet('trashRetentionDays', String(days));
    } catch {
      this.retentionDays = old;
      toasts.error(translate('settings.trashRetentionFail'));
    } finally {
      this.saving = false;
    }
  }
}
