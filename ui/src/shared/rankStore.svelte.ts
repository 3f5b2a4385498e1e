// The rank state of this window: the last rank the back end reported and a
// promotion waiting for its dialog. Screens hand every reward to `applyReward`.
import { CommandApi } from '../lib/commands';
import type { AwardOutcome, RankStatus, SettingsMap } from '../lib/types';
import { localizeRankLabel, rankLabel, rankLabelByIndex } from './format';
import { translate } from './i18n';
import { formatSeasonLastDay, seasonLabel } from './seasons';
import { toasts as pageToasts, type ToastStore } from './toasts.svelte';

export interface Promotion {
  /** The previous rank's label as the back end wrote it. */
  from: string;
  rank: RankStatus;
}

export interface RankApi {
  rankStatus(): Promise<RankStatus>;
  settingsGetAll(): Promise<SettingsMap>;
  settingsSet(key: string, value: string): Promise<null>;
}

export const LOSS_TOAST_MS = 4500;
export const DEMOTION_TOAST_MS = 5000;
export const SEASON_STARTED_TOAST_MS = 8000;
export const SEASON_WARNING_TOAST_MS = 12000;
/** The longest the season-end timer sleeps at a time: it reads the wall clock on waking, so a machine that slept past the end is caught this long after it wakes. */
export const SEASON_CHECK_MS = 60_000;

export interface RankTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: RankTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The season's name in the interface language. */
export function seasonName(info: RankStatus): string {
  return seasonLabel(info.season, info.seasonMonths);
}

function markText(mark: number): string {
  return mark === 100 ? translate('rank.rewardCompletion') : `${mark}%`;
}

/** YYYY-MM-DD of the local calendar day: the same whatever the interface language. */
export function localIsoDate(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export class RankStore {
  #info: RankStatus | null = $state(null);
  promotion: Promotion | null = $state(null);

  readonly #api: RankApi;
  readonly #toasts: ToastStore;
  readonly #now: () => number;
  readonly #timers: RankTimers;
  #timer: unknown = null;

  constructor(
    api: RankApi = CommandApi,
    toasts: ToastStore = pageToasts,
    now: () => number = Date.now,
    timers: RankTimers = pageTimers,
  ) {
    this.#api = api;
    this.#toasts = toasts;
    this.#now = now;
    this.#timers = timers;
  }

  get info(): RankStatus | null {
    return this.#info;
  }

  /** Every new rank re-arms the season-end timer, so the chip never shows a season that is over. */
  set info(rank: RankStatus | null) {
    this.#info = rank;
    this.#watchSeasonEnd();
  }

  #watchSeasonEnd(): void {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
    const end = this.#info?.seasonEnd;
    if (!end) return;
    const left = end - this.#now();
    // Past the end (a failed read, say while locked) the next try waits a full step.
    const wait = left > 0 ? Math.min(left, SEASON_CHECK_MS) : SEASON_CHECK_MS;
    this.#timer = this.#timers.set(() => {
      this.#timer = null;
      if (this.#now() >= end) void this.refresh().finally(() => this.#timer === null && this.#watchSeasonEnd());
      else this.#watchSeasonEnd();
    }, wait);
  }

  /** Reads the current rank; a failure keeps the rank held and never reaches the caller. */
  async refresh(): Promise<void> {
    try {
      this.info = await this.#api.rankStatus();
    } catch {
      // keep the previous rank
    }
  }

  applyReward = (outcome: AwardOutcome | null | undefined): void => {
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
  };

  dismissPromotion(): void {
    this.promotion = null;
  }

  /**
   * After a change of season length: the rank of the re-cut season, remembered as
   * the last season seen, so no "season started" notice follows the change.
   */
  async seasonLengthChanged(rank: RankStatus): Promise<void> {
    this.info = rank;
    try {
      await this.#api.settingsSet('lastSeason', String(rank.season));
    } catch {
      // the next notice pass writes it again
    }
  }

  /** The season-start and season-end notices after an unlock or a data change; never throws. */
  async showSeasonNotices(): Promise<void> {
    await this.refresh();
    const info = this.info;
    if (!info) return;
    try {
      await this.#seasonNotices(info);
    } catch {
      // a failed read or write only means the notice can come again
    }
  }

  async #seasonNotices(info: RankStatus): Promise<void> {
    const settings = (await this.#api.settingsGetAll()) ?? {};
    const raw = settings.lastSeason;
    const last = raw === undefined || raw === '' ? 0 : Number(raw);
    const resetRank = rankLabelByIndex(0);
    if (Number.isFinite(last) && last !== 0 && last !== info.season) {
      this.#toasts.push(
        translate('app.seasonStarted', { season: seasonName(info), rank: rankLabel(info.tierIndex, info.division) }),
        'info',
        SEASON_STARTED_TOAST_MS,
      );
    }
    if (last !== info.season) await this.#api.settingsSet('lastSeason', String(info.season));
    if (!info.endingSoon) return;
    const key = `${info.season}:${localIsoDate(this.#now())}`;
    if (settings.lastSeasonWarn === key) return;
    const gap =
      info.nextLabel !== null && info.pointsToNext !== null
        ? translate('app.pointsToRank', { count: info.pointsToNext, rank: rankLabelByIndex(info.index + 1) })
        : '';
    const when = info.daysLeft === 0 ? translate('app.today') : translate('app.afterDays', { count: info.daysLeft });
    this.#toasts.push(
      translate('app.seasonWarning', {
        season: seasonName(info),
        when,
        date: formatSeasonLastDay(info.seasonEnd),
        rank: rankLabelByIndex(info.index),
        points: info.points,
        gap,
        resetRank,
      }),
      'info',
      SEASON_WARNING_TOAST_MS,
    );
    await this.#api.settingsSet('lastSeasonWarn', key);
  }
}

/** The window's one rank store. */
export const rankStore = new RankStore();

/** Hands a command's reward to the window's rank store. */
export const applyReward = rankStore.applyReward;

// Under WebDriver the end-to-end tests hand command answers to the store as the screens do.
if (typeof window !== 'undefined' && typeof navigator !== 'undefined' && navigator.webdriver) {
  (window as unknown as { __orvaneRank?: RankStore }).__orvaneRank = rankStore;
}
