import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RankStatus } from '../lib/types';
import { FrameController, startupLockState, type FrameApi, type FrameDeps } from './frame.svelte';
import { formatDate } from '../shared/format';
import { translate } from '../shared/i18n';
import { ToastStore } from '../shared/toasts.svelte';
import { keepForNextPage } from '../shared/afterReload';
import { localIsoDate, RankStore } from '../shared/rankStore.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

type Answers = {
  stored?: boolean | Error;
  unlocked?: boolean | Error;
  resumed?: boolean | Error;
  settings?: Record<string, string> | Error;
  lock?: null | Error;
};

const answer = <T,>(value: T | Error | undefined, fallback: T) =>
  value instanceof Error ? Promise.reject(value.message) : Promise.resolve(value === undefined ? fallback : value);

function mockApi(a: Answers = {}) {
  const settings: Record<string, string> = a.settings instanceof Error ? {} : { ...(a.settings ?? {}) };
  const api = {
    appPasswordStatus: vi.fn(() => answer(a.stored, false)),
    appSessionUnlocked: vi.fn(() => answer(a.unlocked, true)),
    appSessionResumeUnprotected: vi.fn(() => answer(a.resumed, true)),
    appLock: vi.fn(() => answer(a.lock, null)),
    settingsGetAll: vi.fn(() => (a.settings instanceof Error ? Promise.reject(a.settings.message) : Promise.resolve({ ...settings }))),
    settingsSet: vi.fn(async (key: string, value: string) => {
      settings[key] = value;
      return null;
    }),
  } satisfies FrameApi;
  return { api, settings };
}

function rank(overrides: Partial<RankStatus> = {}): RankStatus {
  return {
    season: 202604,
    seasonLabel: '2026 · kỳ 4 (T10–T12)',
    seasonMonths: 3,
    seasonEnd: new Date(2026, 11, 31, 12).getTime(),
    daysLeft: 16,
    endingSoon: false,
    points: 120,
    index: 4,
    tier: 'Bạc',
    tierIndex: 1,
    division: 2,
    label: 'Bạc 2',
    pointsIntoRank: 20,
    step: 50,
    pointsToNext: 30,
    nextLabel: 'Bạc 3',
    isMax: false,
    ...overrides,
  };
}

function setup(answers: Answers = {}, opts: { rank?: RankStatus | null; greetingOn?: boolean } = {}) {
  const { api, settings } = mockApi(answers);
  const toasts = new ToastStore();
  const rankApi = {
    rankStatus: () => (opts.rank ? Promise.resolve(opts.rank) : Promise.reject('locked')),
    settingsGetAll: api.settingsGetAll,
    settingsSet: api.settingsSet,
  };
  const rankState = new RankStore(rankApi, toasts);
  const refreshSpy = vi.spyOn(rankState, 'refresh');
  const deps: FrameDeps = {
    api,
    toasts,
    rank: rankState,
    loadAppearance: vi.fn(() => new Promise<void>((resolve) => setTimeout(resolve, 1200))),
    loadLanguage: vi.fn(async () => {}),
    greeting: { load: vi.fn(async () => {}), showGreeting: opts.greetingOn ?? false },
    reloadPage: vi.fn(),
  };
  const frame = new FrameController(deps);
  const shown = () => toasts.items.map((t) => [t.kind, t.message]);
  return { frame, api, settings, toasts, shown, deps, rankState, refreshSpy };
}

async function started(s: ReturnType<typeof setup>) {
  const done = s.frame.start();
  await vi.advanceTimersByTimeAsync(1200);
  await done;
  await vi.advanceTimersByTimeAsync(0);
}

describe('start-up lock check', () => {
  it.each([
    ['no password, normal start', { stored: false, unlocked: true }, 'unlocked', false, false],
    ['no password after a restore', { stored: false, unlocked: false, resumed: true }, 'unlocked', false, true],
    ['no password and the resume refused', { stored: false, unlocked: false, resumed: false }, 'locked', false, true],
    ['a password, already unlocked', { stored: true, unlocked: true }, 'unlocked', true, false],
    ['a password, locked', { stored: true, unlocked: false }, 'locked', true, false],
    ['a failing status call', { stored: new Error('x'), unlocked: true }, 'locked', null, false],
    ['a failing resume call', { stored: false, unlocked: false, resumed: new Error('x') }, 'locked', null, true],
  ] as const)('%s', async (_name, answers, lock, protectedFlag, askedResume) => {
    const { api } = mockApi(answers);
    await expect(startupLockState(api)).resolves.toEqual({ lock, passwordProtected: protectedFlag });
    expect(api.appSessionResumeUnprotected).toHaveBeenCalledTimes(askedResume ? 1 : 0);
  });

  it('shows the lock screen until the loads have settled, then the frame', async () => {
    const s = setup({ settings: { activeTab: 'notes' } });
    const done = s.frame.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect([s.frame.lock, s.frame.ready, s.frame.showing]).toEqual(['unlocked', false, false]);
    await vi.advanceTimersByTimeAsync(200);
    await done;
    expect([s.frame.ready, s.frame.showing, s.frame.activeTab]).toEqual([true, true, 'notes']);
  });

  it.each([
    ['an unknown tab', { activeTab: 'trash' }],
    ['a failed read', new Error('Ứng dụng đang bị khóa')],
  ])('keeps the Projects tab for %s and still becomes ready', async (_name, settings) => {
    const s = setup({ settings });
    await started(s);
    expect([s.frame.ready, s.frame.activeTab]).toEqual([true, 'projects']);
  });
});

describe('lock flow and events', () => {
  it('unlocks from the lock screen, and a lock closes four dialogs only', async () => {
    const s = setup({ stored: true, unlocked: false });
    await started(s);
    expect([s.frame.lock, s.frame.passwordProtected, s.frame.showing]).toEqual(['locked', true, false]);
    s.frame.unlock();
    expect(s.frame.showing).toBe(true);
    for (const name of ['rank', 'settings', 'pomodoro', 'calendar', 'quickCapture', 'trash', 'greeting'] as const) {
      s.frame.openDialog(name);
    }
    s.frame.onAppLocked();
    expect(s.frame.lock).toBe('locked');
    expect(s.frame.open).toEqual({
      rank: false,
      settings: false,
      greeting: true,
      pomodoro: true,
      calendar: true,
      quickCapture: false,
      trash: false,
    });
  });

  it('app-locked turns the protection flag on', async () => {
    const s = setup();
    await started(s);
    expect(s.frame.passwordProtected).toBe(false);
    s.frame.onAppLocked();
    expect([s.frame.lock, s.frame.passwordProtected]).toEqual(['locked', true]);
  });

  it('password-protection-changed takes the payload', async () => {
    const s = setup();
    await started(s);
    s.frame.onPasswordProtectionChanged(true);
    expect(s.frame.passwordProtected).toBe(true);
    s.frame.onPasswordProtectionChanged(false);
    expect(s.frame.passwordProtected).toBe(false);
    expect(s.frame.lock).toBe('unlocked');
  });

  it('database-restored returns to checking and reloads the page', async () => {
    const s = setup();
    await started(s);
    s.frame.onDatabaseRestored();
    expect([s.frame.lock, s.frame.showing]).toEqual(['checking', false]);
    expect(s.deps.reloadPage).toHaveBeenCalledTimes(1);
  });

  it('after a restore the next page says it succeeded, once, keeping the fuller word of the restoring window', async () => {
    sessionStorage.clear();
    const s = setup();
    await started(s);
    s.frame.onDatabaseRestored();
    // the page after the reload
    const next = setup();
    await started(next);
    expect(next.shown()).toContainEqual(['success', 'Đã phục hồi dữ liệu từ bản sao lưu.']);
    const after = setup();
    await started(after);
    expect(after.shown().filter(([kind]) => kind === 'success')).toEqual([]);

    keepForNextPage('Đã phục hồi dữ liệu từ bản sao lưu. Dữ liệu cũ được giữ trong s.zip.');
    s.frame.onDatabaseRestored();
    const fuller = setup();
    await started(fuller);
    expect(fuller.shown()).toContainEqual(['success', 'Đã phục hồi dữ liệu từ bản sao lưu. Dữ liệu cũ được giữ trong s.zip.']);
  });

  it('quick capture opens at once while showing, else right after the unlock', async () => {
    const s = setup({ stored: true, unlocked: false });
    await started(s);
    s.frame.onQuickCapture();
    expect([s.frame.open.quickCapture, s.frame.quickCapturePending]).toEqual([false, true]);
    s.frame.unlock();
    expect([s.frame.open.quickCapture, s.frame.quickCapturePending]).toEqual([true, false]);
    s.frame.closeDialog('quickCapture');
    s.frame.onQuickCapture();
    expect(s.frame.open.quickCapture).toBe(true);
  });

  it('lock now locks after app_lock succeeded', async () => {
    const s = setup({ stored: true });
    await started(s);
    s.frame.openDialog('settings');
    await s.frame.lockNow();
    expect(s.api.appLock).toHaveBeenCalledTimes(1);
    expect([s.frame.lock, s.frame.open.settings]).toEqual(['locked', false]);
  });

  it('a refused lock now shows its failure text and stays unlocked', async () => {
    const s = setup({ lock: new Error('Chưa đặt mật khẩu') });
    await started(s);
    await s.frame.lockNow();
    expect(s.frame.lock).toBe('unlocked');
    expect(s.shown()).toEqual([['error', 'Không cập nhật được bảo vệ mật khẩu']]);
  });
});

describe('tabs and signals', () => {
  it('writes activeTab at every switch, also to the active tab', async () => {
    const s = setup();
    await started(s);
    await s.frame.switchTab('projects');
    await s.frame.switchTab('notes');
    expect(s.api.settingsSet.mock.calls.filter(([k]) => k === 'activeTab')).toEqual([
      ['activeTab', 'projects'],
      ['activeTab', 'notes'],
    ]);
  });

  it('a failed tab save shows the back end text and the tab switches all the same', async () => {
    const s = setup();
    await started(s);
    s.api.settingsSet.mockRejectedValueOnce('disk full');
    await s.frame.switchTab('notes');
    expect(s.frame.activeTab).toBe('notes');
    expect(s.shown()).toEqual([['error', 'disk full']]);
  });

  it('new note and new project switch the tab and raise their signal', async () => {
    const s = setup();
    await started(s);
    s.frame.newNote();
    s.frame.newNote();
    s.frame.newProject();
    expect([s.frame.activeTab, s.frame.newNoteSignal, s.frame.newProjectSignal]).toEqual(['projects', 2, 1]);
  });

  it('opening a project notes sets the filter, which survives tab switches', async () => {
    const s = setup();
    await started(s);
    s.frame.openNotesOf('p1');
    await s.frame.switchTab('projects');
    await s.frame.switchTab('notes');
    expect([s.frame.activeTab, s.frame.projectFilterId]).toEqual(['notes', 'p1']);
  });

  it('a quick capture note closes the dialog, shows Notes and reloads the screen and rank', async () => {
    const s = setup({}, { rank: rank() });
    await started(s);
    s.frame.openDialog('quickCapture');
    const refreshes = s.refreshSpy.mock.calls.length;
    s.frame.quickCaptureCreated();
    expect([s.frame.open.quickCapture, s.frame.activeTab, s.frame.reloadCounter]).toEqual([false, 'notes', 1]);
    expect(s.refreshSpy.mock.calls.length).toBe(refreshes + 1);
  });

  it('the trash lists the kind of the tab it was opened from, while a quick capture switches the tab under it', async () => {
    const s = setup();
    await started(s);
    s.frame.openDialog('trash');
    s.frame.openDialog('quickCapture');
    s.frame.quickCaptureCreated('n1');
    expect([s.frame.activeTab, s.frame.open.trash, s.frame.trashTab]).toEqual(['notes', true, 'projects']);
    // asked again while open, it stays as it is
    s.frame.openDialog('trash');
    expect(s.frame.trashTab).toBe('projects');
    // opened anew, it follows the tab it is opened from
    s.frame.closeDialog('trash');
    s.frame.openDialog('trash');
    expect(s.frame.trashTab).toBe('notes');
  });
});

describe('after each unlock', () => {
  it('shows a stored start-up warning once and clears it', async () => {
    const s = setup({ stored: true, unlocked: false, settings: { startupWarning: '  Không tạo được backup tự động  ' } });
    await started(s);
    expect(s.shown()).toEqual([]);
    s.frame.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.shown()).toEqual([['error', 'Không tạo được backup tự động']]);
    expect(s.settings.startupWarning).toBe('');
  });

  it.each([
    ['tray', ['app.noTray']],
    ['tray\nshortcut', ['app.noTray', 'app.noShortcut']],
    ['shortcut\nsomething-newer', ['app.noShortcut']],
  ])('shows what the desktop lacks (%j) as notices in plain words, once', async (stored, keys) => {
    const s = setup({ settings: { startupNotice: stored } });
    await started(s);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.shown()).toEqual(keys.map((key) => ['info', translate(key)]));
    expect(s.shown().flat().join(' ')).not.toMatch(/D-Bus|StatusNotifier/);
    expect(s.settings.startupNotice).toBe('');
  });

  it.each([
    ['', []],
    ['tray', ['tray']],
    ['tray\nshortcut\nsomething-newer', ['tray', 'shortcut']],
  ])('keeps what this desktop lacks (%j) for the screens that name its ways, without a new notice', async (seen, lacks) => {
    const s = setup({ settings: { desktopNoticeSeen: seen } });
    await started(s);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.frame.desktopLacks).toEqual(lacks);
    expect(s.shown()).toEqual([]);
  });

  it('a warning of spaces only shows nothing and writes nothing', async () => {
    const s = setup({ settings: { startupWarning: '   ' } });
    await started(s);
    expect(s.shown()).toEqual([]);
    expect(s.api.settingsSet.mock.calls.some(([k]) => k === 'startupWarning')).toBe(false);
  });

  it('opens the greeting after every unlock while it is on', async () => {
    const s = setup({ stored: true, unlocked: false }, { greetingOn: true, rank: rank() });
    await started(s);
    expect(s.frame.open.greeting).toBe(false);
    s.frame.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.frame.open.greeting).toBe(true);
    s.frame.closeDialog('greeting');
    s.frame.onAppLocked();
    s.frame.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.frame.open.greeting).toBe(true);
  });

  it.each([
    ['closed', (s: ReturnType<typeof setup>) => s.frame.closeDialog('quickCapture')],
    ['saved', (s: ReturnType<typeof setup>) => s.frame.quickCaptureCreated()],
  ])('holds the greeting back while a quick capture of the unlock is open, until it is %s', async (_, finish) => {
    const s = setup({ stored: true, unlocked: false }, { greetingOn: true, rank: rank() });
    await started(s);
    s.frame.onQuickCapture();
    s.frame.unlock();
    await vi.advanceTimersByTimeAsync(0);
    expect([s.frame.open.quickCapture, s.frame.open.greeting]).toEqual([true, false]);
    finish(s);
    expect([s.frame.open.quickCapture, s.frame.open.greeting]).toEqual([false, true]);
    // only once: the next capture leaves the greeting alone
    s.frame.closeDialog('greeting');
    s.frame.onQuickCapture();
    s.frame.closeDialog('quickCapture');
    expect(s.frame.open.greeting).toBe(false);
  });

  it('leaves the greeting closed while it is off', async () => {
    const s = setup({}, { greetingOn: false });
    await started(s);
    expect(s.frame.open.greeting).toBe(false);
  });
});

describe('season notices', () => {
  const started8000 = (s: ReturnType<typeof setup>) => s.toasts.items.filter((t) => t.message.startsWith('Mùa giải'));

  it.each([
    ['absent', undefined, false],
    ['equal', '202604', false],
    ['different', '202603', true],
  ])('lastSeason %s', async (_name, last, toast) => {
    const settings: Record<string, string> = last === undefined ? {} : { lastSeason: last };
    const s = setup({ settings }, { rank: rank() });
    await started(s);
    expect(s.shown()).toEqual(
      toast
        ? [['info', 'Mùa giải 2026 · kỳ 4 (T10–T12) bắt đầu: thứ hạng về Bạc 2. Mùa trước vẫn xem lại được trong dialog thứ hạng.']]
        : [],
    );
    expect(s.settings.lastSeason).toBe('202604');
    expect(s.api.settingsSet.mock.calls.some(([k]) => k === 'lastSeason')).toBe(last !== '202604');
    expect(started8000(s).length).toBe(toast ? 1 : 0);
  });

  it('warns once per season and day when the season ends soon', async () => {
    vi.setSystemTime(new Date(2026, 11, 15, 10));
    const info = rank({ endingSoon: true, daysLeft: 16 });
    const s = setup({ settings: { lastSeason: '202604' } }, { rank: info });
    await started(s);
    const date = formatDate(info.seasonEnd);
    expect(s.shown()).toEqual([
      [
        'info',
        `Mùa giải 2026 · kỳ 4 (T10–T12) kết thúc sau 16 ngày (${date}). Hiện tại: Bạc 2 · 120 điểm, còn 30 điểm để lên Bạc 3. Hết mùa, thứ hạng về Đồng 1.`,
      ],
    ]);
    expect(s.settings.lastSeasonWarn).toBe(`202604:${localIsoDate(Date.now())}`);
    expect(s.settings.lastSeasonWarn).toBe('202604:2026-12-15');
    s.frame.reload();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.shown().length).toBe(1);
  });

  it('writes "hôm nay" on the last day and no gap at the top rank', async () => {
    const info = rank({ endingSoon: true, daysLeft: 0, index: 23, tierIndex: 7, division: 3, nextLabel: null, pointsToNext: null });
    const s = setup({ settings: { lastSeason: '202604' } }, { rank: info });
    await started(s);
    expect(s.shown()[0][1]).toMatch(/^Mùa giải 2026 · kỳ 4 \(T10–T12\) kết thúc hôm nay \(.+\)\. Hiện tại: Chúa Tể 3 · 120 điểm\. Hết mùa/);
  });

  it('stops without a rank, and a failed settings read ends the notices silently', async () => {
    const none = setup({}, { rank: null });
    await started(none);
    expect(none.api.settingsSet.mock.calls.some(([k]) => k === 'lastSeason')).toBe(false);
    const failing = setup({ settings: new Error('x') }, { rank: rank({ endingSoon: true }) });
    await started(failing);
    expect(failing.shown()).toEqual([]);
  });
});
