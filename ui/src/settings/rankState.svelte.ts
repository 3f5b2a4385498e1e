// The rank section's season history and its change of season length, which
// re-cuts past seasons and so waits for a confirmation.
import { CommandApi } from '../lib/commands';
import type { SeasonSummary } from '../lib/types';
import { failureText, runAction } from '../shared/actions';
import { translate } from '../shared/i18n';
import { rankStore, seasonName } from '../shared/rankStore.svelte';
import { toasts } from '../shared/toasts.svelte';
import type { BusyFlag } from './settingsShared.svelte';

export class RankState {
  seasonHistory: SeasonSummary[] = $state([]);
  /** The season length waiting for the user's confirmation. */
  seasonPending: number | null = $state(null);
  /** Shared with the database section: a new length and a backup, restore or reset never overlap. */
  readonly #rankDb: BusyFlag;

  constructor(rankDb: BusyFlag) {
    this.#rankDb = rankDb;
  }

  get busy(): boolean {
    return this.#rankDb.busy;
  }

  load(): Promise<void> {
    return this.#loadSeasons(true);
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

  askSeasonMonths(months: number): void {
    if (this.busy || months === rankStore.info?.seasonMonths) return;
    this.seasonPending = months;
  }

  cancelSeasonMonths(): void {
    this.seasonPending = null;
  }

  async setSeasonMonths(months: number): Promise<void> {
    this.seasonPending = null;
    if (this.busy || months === rankStore.info?.seasonMonths) return;
    const status = await this.#rankDb.hold(() =>
      runAction(() => CommandApi.rankSetSeasonMonths(months), { failure: translate('settings.seasonChangeFail') }),
    );
    if (!status || status === true) return;
    await rankStore.seasonLengthChanged(status);
    toasts.success(
      months === 12
        ? translate('settings.seasonChangedYear')
        : translate('settings.seasonChangedMonths', { count: months, season: seasonName(status) }),
    );
    await this.#loadSeasons(false);
  }
}
