// The rank state of this window: the last rank the back end reported and a
// promotion waiting for its dialog. Screens hand every reward to `applyReward`.
import { CommandApi } from '../lib/commands';
import type { AwardOutcome, RankStatus } from '../lib/types';
import { localizeRankLabel, rankLabel } from '../frame/format';
import { translate } from '../frame/i18n';
import { toasts as pageToasts, type ToastStore } from '../frame/toasts.svelte';

export interface Promotion {
  /** The previous rank's label as the back end wrote it. */
  from: string;
  rank: RankStatus;
}

export interface RankApi {
  rankStatus(): Promise<RankStatus>;
}

const LOSS_TOAST_MS = 4500;
const DEMOTION_TOAST_MS = 5000;

function markText(mark: number): string {
  return mark === 100 ? translate('rank.rewardCompletion') : `${mark}%`;
}

export class RankStore {
  info: RankStatus | null = $state(null);
  promotion: Promotion | null = $state(null);

  readonly #api: RankApi;
  readonly #toasts: ToastStore;

  constructor(api: RankApi = CommandApi, toasts: ToastStore = pageToasts) {
    this.#api = api;
    this.#toasts = toasts;
  }

  /** Reads the current rank; a failure keeps the rank held and never reaches the caller. */
  async refresh(): Promise<void> {
    try {
      this.info = await this.#api.rankStatus();
    } catch {
      // keep the previous rank
    }
  }

  applyReward(outcome: AwardOutcome | null | undefined): void {
    if (!outcome) return;
    const rank = outcome.rank;
    this.info = rank;
    const points = outcome.points > 0 ? `+${outcome.points}` : String(outcome.points);
    const parts = [translate('common.points', { count: points })];
    if (outcome.milestones.length > 0) {
      parts.push(translate('rank.rewardReached', { marks: outcome.milestones.map(markText).join(', ') }));
    }
    if (outcome.revoked.length > 0) {
      parts.push(translate('rank.rewardRevoked', { marks: outcome.revoked.map(markText).join(', ') }));
    }
    const label = rankLabel(rank.tierIndex, rank.division);
    parts.push(label);
    const message = parts.join(' · ');
    if (outcome.points >= 0) this.#toasts.success(message);
    else this.#toasts.push(message, 'error', LOSS_TOAST_MS);
    if (outcome.promotedFrom) {
      this.promotion = { from: outcome.promotedFrom, rank };
    } else if (outcome.demotedFrom) {
      this.#toasts.push(
        translate('rank.demoted', { from: localizeRankLabel(outcome.demotedFrom), to: label }),
        'error',
        DEMOTION_TOAST_MS,
      );
    }
  }

  dismissPromotion(): void {
    this.promotion = null;
  }
}

/** The window's one rank store. */
export const rankStore = new RankStore();
