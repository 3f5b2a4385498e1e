// The state of one window's frame: the lock flow against the back end's
// password lock, the active tab, the application dialogs, the signals handed to
// the screens, and what follows each unlock (start-up warning, greeting, rank
// and season notices). `App` renders it; every window has its own.
import { tick } from 'svelte';
import { CommandApi } from '../lib/commands';
import type { RankStatus, SettingsMap } from '../lib/types';
import { runAction } from '../shared/actions';
import { keepForNextPage, takeFromLastPage } from '../shared/afterReload';
import { translate } from '../shared/i18n';
import type { ToastStore } from '../shared/toasts.svelte';

export type LockState = 'checking' | 'locked' | 'unlocked';
export type Tab = 'projects' | 'notes';
export type DialogName = 'rank' | 'settings' | 'greeting' | 'pomodoro' | 'calendar' | 'quickCapture' | 'trash';

/** The dialogs a lock closes; the others show again after the unlock. */
const CLOSED_BY_LOCK: readonly DialogName[] = ['settings', 'rank', 'trash', 'quickCapture'];

export interface FrameApi {
  appPasswordStatus(): Promise<boolean>;
  appSessionUnlocked(): Promise<boolean>;
  appSessionResumeUnprotected(): Promise<boolean>;
  appLock(): Promise<null>;
  settingsGetAll(): Promise<SettingsMap>;
  settingsSet(key: string, value: string): Promise<null>;
}

export interface FrameRank {
  readonly info: RankStatus | null;
  readonly promotion: unknown;
  refresh(): Promise<void>;
  /** Refreshes the rank and shows the season notices; never throws. */
  showSeasonNotices(): Promise<void>;
}

export interface FrameDeps {
  api?: FrameApi;
  toasts: ToastStore;
  rank: FrameRank;
  /** The appearance store's load (with its settle pause) and the language store's load. */
  loadAppearance: () => Promise<void>;
  loadLanguage: () => Promise<void>;
  /** Greeting settings: read once per page, then whether the greeting opens. */
  greeting: { load(): Promise<void>; readonly showGreeting: boolean };
  reloadPage: () => void;
  now?: () => number;
}

/** The texts of what the desktop could not give, by the back end's codes. */
const DESKTOP_NOTICES: Record<string, string> = { tray: 'app.noTray', shortcut: 'app.noShortcut' };
/** Long enough to read two sentences. */
const NOTICE_MS = 12_000;

function emptyDialogs(): Record<DialogName, boolean> {
  return { rank: false, settings: false, greeting: false, pomodoro: false, calendar: false, quickCapture: false, trash: false };
}

export function isTab(value: unknown): value is Tab {
  return value === 'projects' || value === 'notes';
}

/** The answers of the three lock commands that decide the start-up state. */
export async function startupLockState(api: FrameApi): Promise<{ lock: LockState; passwordProtected: boolean | null }> {
  try {
    const [stored, unlocked] = await Promise.all([api.appPasswordStatus(), api.appSessionUnlocked()]);
    if (unlocked) return { lock: 'unlocked', passwordProtected: stored };
    if (stored) return { lock: 'locked', passwordProtected: stored };
    const resumed = await api.appSessionResumeUnprotected();
    return { lock: resumed ? 'unlocked' : 'locked', passwordProtected: stored };
  } catch {
    return { lock: 'locked', passwordProtected: null };
  }
}

export class FrameController {
  lock: LockState = $state('checking');
  ready = $state(false);
  passwordProtected = $state(false);
  activeTab: Tab = $state('projects');
  /** The tab the trash was opened from: it lists that tab's kind while it is open, whatever switches the tab meanwhile. */
  trashTab: Tab = $state('projects');
  open: Record<DialogName, boolean> = $state(emptyDialogs());
  quickCapturePending = $state(false);
  projectFilterId: string | null = $state(null);
  reloadCounter = $state(0);
  newNoteSignal = $state(0);
  newProjectSignal = $state(0);
  /** The note a quick capture just made, for the Notes tab to give the focus to. */
  capturedNoteId: string | null = $state(null);
  searchText = $state('');
  /** What this desktop lacks ("tray", "shortcut"), as found at this start; read after each unlock. */
  desktopLacks: string[] = $state([]);

  readonly #api: FrameApi;
  readonly #deps: FrameDeps;
  #wasShowing = false;
  // the greeting of an unlock that found the quick capture open: shown once it closes
  #greetingWaits = false;

  constructor(deps: FrameDeps) {
    this.#deps = deps;
    this.#api = deps.api ?? CommandApi;
  }

  /** The working frame shows; otherwise the lock screen does. */
  get showing(): boolean {
    return this.lock === 'unlocked' && this.ready;
  }

  get anyDialogOpen(): boolean {
    return Object.values(this.open).some(Boolean) || this.#deps.rank.promotion != null;
  }

  /** Start-up: the lock check and the three loads, at the same time. */
  start(): Promise<void> {
    const check = startupLockState(this.#api).then(({ lock, passwordProtected }) => {
      if (passwordProtected !== null) this.passwordProtected = passwordProtected;
      // an event may already have decided the state
      if (this.lock === 'checking') this.lock = lock;
    });
    const settings = this.#api.settingsGetAll().then((s) => {
      if (isTab(s?.activeTab)) this.activeTab = s.activeTab;
    });
    const loads = Promise.allSettled([settings, this.#deps.loadAppearance(), this.#deps.loadLanguage()]).then(() => {
      this.ready = true;
    });
    return Promise.all([check, loads]).then(() => this.shownChanged());
  }

  /** Runs the tasks that follow an unlock once each time the frame starts showing. */
  shownChanged(): void {
    const showing = this.showing;
    if (showing === this.#wasShowing) return;
    this.#wasShowing = showing;
    if (!showing) return;
    if (this.quickCapturePending) {
      this.quickCapturePending = false;
      this.open.quickCapture = true;
    }
    void this.showStartupWarning();
    void this.openGreeting();
    void this.refreshRankAndNotices();
  }

  unlock(): void {
    this.lock = 'unlocked';
    this.shownChanged();
  }

  #lockDown(): void {
    this.lock = 'locked';
    this.#greetingWaits = false;
    // a field of a dialog the lock closes saves what was typed on its blur
    if (typeof document !== 'undefined' && document.activeElement instanceof HTMLElement) document.activeElement.blur();
    for (const name of CLOSED_BY_LOCK) this.open[name] = false;
    this.shownChanged();
  }

  // ---- back-end events ----

  onQuickCapture(): void {
    if (this.showing) this.open.quickCapture = true;
    else this.quickCapturePending = true;
  }

  onAppLocked(): void {
    this.passwordProtected = true;
    this.#lockDown();
  }

  onPasswordProtectionChanged(payload: unknown): void {
    this.passwordProtected = payload === true;
  }

  onDatabaseRestored(): void {
    // the window that ran the restore has already left a fuller word; any other says this much
    keepForNextPage(translate('settings.restoredNotice'), true);
    this.lock = 'checking';
    this.shownChanged();
    this.#deps.reloadPage();
  }

  // ---- actions of the bar, the screens and the dialogs ----

  /** Sets the tab (also the active one) and saves it; a failed save only shows its toast. */
  async switchTab(tab: Tab): Promise<unknown> {
    this.activeTab = tab;
    // The save waits until the new tab is built, so that the tab's own loads reach the back end
    // first and its list does not wait behind the write.
    await tick();
    return runAction(() => this.#api.settingsSet('activeTab', tab), {}, this.#deps.toasts);
  }

  async lockNow(): Promise<void> {
    const done = await runAction(() => this.#api.appLock(), { failure: translate('settings.passwordSaveFail') }, this.#deps.toasts);
    if (done === undefined) return;
    this.#lockDown();
  }

  openDialog(name: DialogName): void {
    if (name === 'trash' && !this.open.trash) this.trashTab = this.activeTab;
    this.open[name] = true;
  }

  closeDialog(name: DialogName): void {
    this.open[name] = false;
    if (name === 'quickCapture' && this.#greetingWaits) {
      this.#greetingWaits = false;
      if (this.showing) this.open.greeting = true;
    }
  }

  newNote(): void {
    void this.switchTab('notes');
    this.newNoteSignal += 1;
  }

  newProject(): void {
    void this.switchTab('projects');
    this.newProjectSignal += 1;
  }

  openNotesOf(projectId: string): void {
    this.projectFilterId = projectId;
    void this.switchTab('notes');
  }

  /** A quick-capture note was saved: show it on the Notes tab, where it takes the focus. */
  quickCaptureCreated(id: string | null = null): void {
    this.capturedNoteId = id;
    this.closeDialog('quickCapture');
    void this.switchTab('notes');
    this.reload();
  }

  previewGreeting(): void {
    this.open.settings = false;
    this.open.greeting = true;
  }

  /** Re-creates the active screen and runs the rank refresh and season notices again. */
  reload(): void {
    this.reloadCounter += 1;
    if (this.showing) void this.refreshRankAndNotices();
  }

  // ---- after each unlock ----

  async showStartupWarning(): Promise<void> {
    const restored = takeFromLastPage();
    if (restored) this.#deps.toasts.success(restored);
    try {
      const settings = await this.#api.settingsGetAll();
      const warning = (settings?.startupWarning ?? '').trim();
      if (warning !== '') {
        this.#deps.toasts.error(warning);
        await this.#api.settingsSet('startupWarning', '');
      }
      this.desktopLacks = (settings?.desktopNoticeSeen ?? '').split('\n').filter((code) => code in DESKTOP_NOTICES);
      // what the desktop lacks is no fault of the data: a notice in plain words
      const lacks = (settings?.startupNotice ?? '').split('\n').filter((code) => code in DESKTOP_NOTICES);
      if ((settings?.startupNotice ?? '') === '') return;
      for (const code of lacks) this.#deps.toasts.push(translate(DESKTOP_NOTICES[code]), 'info', NOTICE_MS);
      await this.#api.settingsSet('startupNotice', '');
    } catch {
      // shown again after the next unlock
    }
  }

  async openGreeting(): Promise<void> {
    try {
      await this.#deps.greeting.load();
      await this.#deps.loadLanguage();
      if (!this.#deps.greeting.showGreeting) return;
      if (!this.#deps.rank.info) await this.#deps.rank.refresh();
      if (this.open.quickCapture) this.#greetingWaits = true;
      else this.open.greeting = true;
    } catch {
      // the greeting stays closed
    }
  }

  async refreshRankAndNotices(): Promise<void> {
    await this.#deps.rank.showSeasonNotices();
  }
}
