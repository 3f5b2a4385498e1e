// The password protection: its status, the new password being typed, and the
// switch, which shows the stored state until a change has gone through.
import { CommandApi } from '../lib/commands';
import { runAction } from '../shared/actions';
import { translate } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import { PASSWORD_MIN, codePointLength } from './settingsValues';

export class SecurityState {
  on = $state(false);
  newPassword = $state('');
  passwordShown = $state(false);
  /** Until the status is read, and while a change runs. */
  busy = $state(true);

  async load(): Promise<void> {
    try {
      this.on = (await CommandApi.appPasswordStatus()) === true;
    } catch {
      this.on = false;
      toasts.error(translate('settings.passwordStatusFail'));
    } finally {
      this.busy = false;
    }
  }

  /** The checkbox asked for `want`; the checkbox itself shows `on` until this succeeds. */
  async setProtection(want: boolean): Promise<void> {
    if (this.busy) return;
    const password = this.newPassword;
    if (want && (codePointLength(password) < PASSWORD_MIN || password.trim() === '')) {
      toasts.error(translate('settings.passwordTooShort', { count: PASSWORD_MIN }));
      return;
    }
    this.busy = true;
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
    this.busy = false;
    if (done) {
      this.on = want;
      this.newPassword = '';
      this.passwordShown = false;
    }
  }
}
