// The focus timer: 25 minutes of focus and 5 of break, alternating while it
// runs. The time left is measured against a deadline, never by counting ticks,
// and the whole state is kept in local storage so it survives restarts.

export const FOCUS_SECONDS = 1500;
export const BREAK_SECONDS = 300;
export const TICK_MS = 250;
export const POMODORO_STORAGE_KEY = 'orvane-pomodoro-v1';

export type PomodoroMode = 'focus' | 'break';

export interface PomodoroState {
  mode: PomodoroMode;
  remaining: number; // whole seconds, 0 or more
  running: boolean;
  deadlineMs: number | null; // epoch ms; null while stopped
}

export function phaseSeconds(mode: PomodoroMode): number {
  return mode === 'focus' ? FOCUS_SECONDS : BREAK_SECONDS;
}

export function defaultPomodoroState(): PomodoroState {
  return { mode: 'focus', remaining: FOCUS_SECONDS, running: false, deadlineMs: null };
}

/** The stored state, or the default one for a missing, damaged or foreign entry. */
export function parsePomodoroState(raw: string | null): PomodoroState {
  if (raw === null) return defaultPomodoroState();
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return defaultPomodoroState();
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return defaultPomodoroState();
  const v = value as Record<string, unknown>;
  if (v.mode !== 'focus' && v.mode !== 'break') return defaultPomodoroState();
  if (typeof v.remaining !== 'number' || !Number.isFinite(v.remaining) || v.remaining < 0) {
    return defaultPomodoroState();
  }
  const deadlineMs = typeof v.deadlineMs === 'number' && Number.isFinite(v.deadlineMs) ? v.deadlineMs : null;
  return {
    mode: v.mode,
    remaining: Math.floor(v.remaining),
    running: v.running === true && deadlineMs !== null,
    deadlineMs,
  };
}

/** mm:ss, each part at least two digits. */
export function clockText(remaining: number): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(remaining / 60))}:${pad(remaining % 60)}`;
}

export interface PomodoroDeps {
  now?: () => number;
  storage?: () => Pick<Storage, 'getItem' | 'setItem'> | null;
  /** Announces the end of a phase with the ended phase's mode. */
  onPhaseEnd?: (ended: PomodoroMode) => void;
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export class PomodoroTimer {
  mode: PomodoroMode = $state('focus');
  remaining = $state(FOCUS_SECONDS);
  running = $state(false);
  deadlineMs: number | null = $state(null);

  readonly #now: () => number;
  readonly #storage: () => Pick<Storage, 'getItem' | 'setItem'> | null;
  readonly #onPhaseEnd: (ended: PomodoroMode) => void;
  #interval: ReturnType<typeof setInterval> | null = null;
  #saved = '';

  constructor(deps: PomodoroDeps = {}) {
    this.#now = deps.now ?? Date.now;
    this.#storage = deps.storage ?? pageStorage;
    this.#onPhaseEnd = deps.onPhaseEnd ?? (() => {});
  }

  get length(): number {
    return phaseSeconds(this.mode);
  }

  get progress(): number {
    return 1 - this.remaining / this.length;
  }

  get clock(): string {
    return clockText(this.remaining);
  }

  /** Restores the stored state; a running one catches up with its deadline at once. */
  mount(): void {
    let raw: string | null = null;
    try {
      raw = this.#storage()?.getItem(POMODORO_STORAGE_KEY) ?? null;
    } catch {
      raw = null;
    }
    this.#set(parsePomodoroState(raw));
    this.#syncInterval();
    if (this.running) this.tick();
  }

  /** Stops counting; the stored deadline stays for the next mount. */
  unmount(): void {
    this.#stopInterval();
  }

  tick(): void {
    if (!this.running || this.deadlineMs === null) return;
    const left = Math.max(0, Math.ceil((this.deadlineMs - this.#now()) / 1000));
    if (left > 0) {
      this.#set({ ...this.#state(), remaining: left });
      return;
    }
    const ended = this.mode;
    const next: PomodoroMode = ended === 'focus' ? 'break' : 'focus';
    const length = phaseSeconds(next);
    this.#set({ mode: next, remaining: length, running: true, deadlineMs: this.#now() + length * 1000 });
    this.#onPhaseEnd(ended);
  }

  toggle(): void {
    if (this.running) {
      this.tick();
      this.#set({ ...this.#state(), running: false, deadlineMs: null });
    } else {
      this.#set({ ...this.#state(), running: true, deadlineMs: this.#now() + this.remaining * 1000 });
      this.tick();
    }
    this.#syncInterval();
  }

  chooseMode(mode: PomodoroMode): void {
    this.#set({ mode, remaining: phaseSeconds(mode), running: false, deadlineMs: null });
    this.#syncInterval();
  }

  reset(): void {
    this.chooseMode(this.mode);
  }

  #state(): PomodoroState {
    return { mode: this.mode, remaining: this.remaining, running: this.running, deadlineMs: this.deadlineMs };
  }

  #set(s: PomodoroState): void {
    this.mode = s.mode;
    this.remaining = s.remaining;
    this.running = s.running;
    this.deadlineMs = s.deadlineMs;
    this.#save();
  }

  #save(): void {
    const { mode, remaining, running, deadlineMs } = this.#state();
    const text = JSON.stringify({ mode, remaining, running, deadlineMs });
    if (text === this.#saved) return;
    this.#saved = text;
    try {
      this.#storage()?.setItem(POMODORO_STORAGE_KEY, text);
    } catch {
      // the timer still works for the life of the page
    }
  }

  #syncInterval(): void {
    if (this.running && this.#interval === null) this.#interval = setInterval(() => this.tick(), TICK_MS);
    else if (!this.running) this.#stopInterval();
  }

  #stopInterval(): void {
    if (this.#interval !== null) clearInterval(this.#interval);
    this.#interval = null;
  }
}
