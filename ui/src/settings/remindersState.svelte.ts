// The reminder switch and lead time: both are sent together, and a switch to
// on runs a check at once. A refusal puts both back.
import { CommandApi } from '../lib/commands';
import { translate } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import { DEFAULT_REMINDER_LEAD, type DataSettings } from './settingsValues';

export class RemindersState {
  on = $state(false);
  lead = $state(DEFAULT_REMINDER_LEAD);
  saving = $state(false);

  apply(data: DataSettings): void {
    this.on = data.remindersEnabled;
    this.lead = data.reminderLeadMinutes;
  }

  async configure(enabled: boolean, lead: number): Promise<void> {
    if (this.saving) return;
    const old = { enabled: this.on, lead: this.lead };
    this.on = enabled;
    this.lead = lead;
    this.saving = true;
    try {
      await CommandApi.remindersConfigure(enabled, lead);
      if (enabled) await CommandApi.remindersCheck();
    } catch {
      this.on = old.enabled;
      this.lead = old.lead;
      toasts.error(translate('reminder.saveFail'));
    } finally {
      this.saving = false;
    }
  }
}
