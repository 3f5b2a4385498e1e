import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BREAK_SECONDS,
  FOCUS_SECONDS,
  POMODORO_STORAGE_KEY,
  PomodoroTimer,
  clockText,
  parsePomodoroState,
  type PomodoroMode,
} from './pomodoro.svelte';

const T0 = 1_760_000_000_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

function memoryStorage(initial?: string) {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(POMODORO_STORAGE_KEY, initial);
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: vi.fn((key: string, value: string) => void data.set(key, value)),
  };
}

function timer(initial?: string) {
  const storage = memoryStorage(initial);
  const ended: PomodoroMode[] = [];
  const t = new PomodoroTimer({ storage: () => storage, onPhaseEnd: (mode) => ended.push(mode) });
  t.mount();
  const stored = () => JSON.parse(storage.data.get(POMODORO_STORAGE_KEY) ?? 'null');
  return { t, storage, ended, stored };
}

const focusDefault = { mode: 'focus', remaining: FOCUS_SECONDS, running: false, deadlineMs: null };

describe('restoring the stored state', () => {
  it.each([
    ['nothing stored', undefined, focusDefault],
    ['not JSON', '{oops', focusDefault],
    ['not an object', '[1,2]', focusDefault],
    ['JSON null', 'null', focusDefault],
    ['an unknown mode', '{"mode":"nap","remaining":10,"running":false,"deadlineMs":null}', focusDefault],
    ['a negative time', '{"mode":"break","remaining":-1,"running":false,"deadlineMs":null}', focusDefault],
    ['a time that is text', '{"mode":"break","remaining":"12","running":false,"deadlineMs":null}', focusDefault],
    [
      'a stopped break with a fraction',
      '{"mode":"break","remaining":12.7,"running":false,"deadlineMs":null}',
      { mode: 'break', remaining: 12, running: false, deadlineMs: null },
    ],
    [
      'running without a deadline',
      '{"mode":"focus","remaining":600,"running":true,"deadlineMs":null}',
      { mode: 'focus', remaining: 600, running: false, deadlineMs: null },
    ],
    [
      'running given as text',
      `{"mode":"focus","remaining":600,"running":"true","deadlineMs":${T0}}`,
      { mode: 'focus', remaining: 600, running: false, deadlineMs: T0 },
    ],
  ])('%s', (_name, raw, expected) => {
    expect(parsePomodoroState(raw ?? null)).toEqual(expected);
  });

  it('shows the clock with two-digit parts', () => {
    expect([clockText(1500), clockText(12), clockText(0), clockText(6000)]).toEqual(['25:00', '00:12', '00:00', '100:00']);
  });

  it('restores a stored break as 00:12', () => {
    const { t } = timer('{"mode":"break","remaining":12.7,"running":false,"deadlineMs":null}');
    expect([t.mode, t.clock, t.running]).toEqual(['break', '00:12', false]);
  });
});

describe('counting', () => {
  it('starts at 25:00, shows 24:59 after the first second, rounding up fractions', () => {
    const { t } = timer();
    t.toggle();
    expect(t.clock).toBe('25:00');
    vi.advanceTimersByTime(750);
    expect(t.clock).toBe('25:00');
    vi.advanceTimersByTime(250);
    expect(t.clock).toBe('24:59');
    vi.advanceTimersByTime(1250);
    expect(t.remaining).toBe(FOCUS_SECONDS - 2);
  });

  it('measures from the deadline, so a throttled page still shows the right time', () => {
    const { t } = timer();
    t.toggle();
    vi.setSystemTime(T0 + 61_400); // no ticks ran in between
    t.tick();
    expect(t.clock).toBe('23:59');
  });

  it('pausing holds the time left and resuming goes on from it', () => {
    const { t, stored } = timer();
    t.toggle();
    vi.advanceTimersByTime(10_000);
    t.toggle();
    expect([t.running, t.remaining, t.deadlineMs]).toEqual([false, FOCUS_SECONDS - 10, null]);
    expect(stored()).toEqual({ mode: 'focus', remaining: FOCUS_SECONDS - 10, running: false, deadlineMs: null });
    vi.advanceTimersByTime(60_000);
    expect(t.remaining).toBe(FOCUS_SECONDS - 10);
    t.toggle();
    expect(t.deadlineMs).toBe(Date.now() + (FOCUS_SECONDS - 10) * 1000);
    vi.advanceTimersByTime(1000);
    expect(t.remaining).toBe(FOCUS_SECONDS - 11);
  });

  it('ends a phase with its announcement and runs the next one', () => {
    const { t, ended } = timer();
    t.toggle();
    vi.advanceTimersByTime(FOCUS_SECONDS * 1000);
    expect(ended).toEqual(['focus']);
    expect([t.mode, t.remaining, t.running]).toEqual(['break', BREAK_SECONDS, true]);
    vi.advanceTimersByTime(BREAK_SECONDS * 1000);
    expect(ended).toEqual(['focus', 'break']);
    expect([t.mode, t.remaining]).toEqual(['focus', FOCUS_SECONDS]);
  });

  it('Start at 00:00 ends the phase at once', () => {
    const { t, ended } = timer('{"mode":"focus","remaining":0,"running":false,"deadlineMs":null}');
    t.toggle();
    expect(ended).toEqual(['focus']);
    expect([t.mode, t.clock, t.running]).toEqual(['break', '05:00', true]);
  });

  it('choosing a mode or resetting stops at the full length', () => {
    const { t } = timer();
    t.toggle();
    vi.advanceTimersByTime(5000);
    t.chooseMode('break');
    expect([t.mode, t.remaining, t.running, t.deadlineMs]).toEqual(['break', BREAK_SECONDS, false, null]);
    t.toggle();
    vi.advanceTimersByTime(3000);
    t.reset();
    expect([t.mode, t.remaining, t.running]).toEqual(['break', BREAK_SECONDS, false]);
    vi.advanceTimersByTime(5000);
    expect(t.remaining).toBe(BREAK_SECONDS);
  });
});

describe('persistence', () => {
  it('writes the four keys in order at each change, about once a second while running', () => {
    const { t, storage } = timer();
    t.toggle();
    const first = storage.data.get(POMODORO_STORAGE_KEY)!;
    expect(Object.keys(JSON.parse(first))).toEqual(['mode', 'remaining', 'running', 'deadlineMs']);
    expect(JSON.parse(first)).toEqual({ mode: 'focus', remaining: 1500, running: true, deadlineMs: T0 + 1_500_000 });
    storage.setItem.mockClear();
    vi.advanceTimersByTime(3000);
    expect(storage.setItem).toHaveBeenCalledTimes(3);
  });

  it('a remount after the deadline passed changes phase exactly once and runs from then on', () => {
    const first = timer();
    first.t.toggle();
    first.t.unmount();
    vi.setSystemTime(T0 + 3 * 3_600_000);
    const raw = first.storage.data.get(POMODORO_STORAGE_KEY)!;
    const again = timer(raw);
    expect(again.ended).toEqual(['focus']);
    expect([again.t.mode, again.t.clock, again.t.running]).toEqual(['break', '05:00', true]);
    expect(again.stored().deadlineMs).toBe(Date.now() + BREAK_SECONDS * 1000);
    vi.advanceTimersByTime(1000);
    expect(again.t.clock).toBe('04:59');
  });

  it('a remount before the deadline goes on counting', () => {
    const first = timer();
    first.t.toggle();
    first.t.unmount();
    vi.setSystemTime(T0 + 100_000);
    const again = timer(first.storage.data.get(POMODORO_STORAGE_KEY)!);
    expect([again.t.clock, again.ended]).toEqual(['23:20', []]);
  });

  it('keeps working when the storage refuses', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const t = new PomodoroTimer({ storage: () => refusing });
    t.mount();
    t.toggle();
    vi.advanceTimersByTime(2000);
    expect(t.remaining).toBe(FOCUS_SECONDS - 2);
  });
});
