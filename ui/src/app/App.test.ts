// The frame in a window: lock screen, password check, events, tabs, shortcuts
// and extra windows, over a mocked command layer and shell.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import type { Note } from '../lib/types';

const shell = vi.hoisted(() => {
  const handlers = new Map<string, (payload: unknown) => void>();
  return {
    handlers,
    emit: (event: string, payload?: unknown) => handlers.get(event)?.(payload),
    listen: async (event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    createWindow: (() => Promise.resolve()) as (options: unknown) => Promise<void>,
  };
});

const backend = vi.hoisted(() => ({
  password: null as string | null,
  unlocked: true,
  settings: {} as Record<string, string>,
  verifyCalls: [] as string[],
  // the lists' loads and the settings' writes, in the order they were sent
  sent: [] as string[],
  notes: [] as Note[],
  trash: [] as { entity: string; id: string; label: string; deletedAt: number }[],
}));

vi.mock('../lib/ipc', () => ({
  invoke: vi.fn(),
  listen: (event: string, handler: (payload: unknown) => void) => shell.listen(event, handler),
  setZoom: vi.fn(async () => {}),
  openUrl: vi.fn(async () => {}),
  createWindow: (options: unknown) => shell.createWindow(options),
}));

vi.mock('../lib/commands', async () => {
  const { listItem, note } = await import('../notes/testNote');
  const ok = <T,>(value: T) => Promise.resolve(value);
  const locked = () => Promise.reject('Ứng dụng đang bị khóa');
  return {
    SeasonMonthOptions: [3, 4, 6, 9, 12],
    CommandApi: {
      appPasswordStatus: () => ok(backend.password !== null),
      appSessionUnlocked: () => ok(backend.unlocked),
      appSessionResumeUnprotected: () => {
        if (backend.password === null) backend.unlocked = true;
        return ok(backend.unlocked);
      },
      appPasswordVerify: (password: string) => {
        backend.verifyCalls.push(password);
        const right = password === backend.password;
        if (right) backend.unlocked = true;
        return ok(right);
      },
      appLock: () => {
        if (backend.password === null) return Promise.reject('Chưa đặt mật khẩu');
        backend.unlocked = false;
        return ok(null);
      },
      settingsGetAll: () => ok({ ...backend.settings }),
      settingsSet: (key: string, value: string) => {
        backend.sent.push(`settingsSet ${key}`);
        if (!backend.unlocked) return locked();
        backend.settings[key] = value;
        return ok(null);
      },
      rankStatus: () => (backend.unlocked ? Promise.reject('no rank yet') : locked()),
      categoriesList: () => ok([]),
      projectsPage: () => {
        backend.sent.push('projectsPage');
        return ok({ items: [], total: 0 });
      },
      notesPage: () => {
        backend.sent.push('notesPage');
        return ok({ items: backend.notes.map(listItem), total: backend.notes.length });
      },
      noteGet: (id: string) => ok(backend.notes.find((n) => n.id === id)!),
      noteBacklinks: () => ok([]),
      noteAttachmentsDir: () => ok(''),
      noteCreate: (input: { title: string; body: string }) => {
        const made = note(`n${backend.notes.length + 1}`, input);
        backend.notes.unshift(made);
        return ok(made);
      },
      projectsList: () => ok([]),
      trashList: () => ok(backend.trash),
      trashCounts: () => ok({ projects: 1, notes: 1, categories: 0, tasks: 0 }),
    },
  };
});

// the lexing worker's stop, watched: the frame ends the worker when the Notes tab goes
const lexer = vi.hoisted(() => ({ stops: 0 }));
vi.mock('../notes/markdownLexer', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../notes/markdownLexer')>()),
  stopLexer: () => void lexer.stops++,
}));

import App from './App.svelte';
import { toasts } from '../shared/toasts.svelte';
import { advance } from '../shared/testControls';
import { q } from '../shared/testDom';
import { note } from '../notes/testNote';

let app: ReturnType<typeof mount> | null = null;
let target: HTMLElement;

// The working frame is a chunk of its own that the App asks for as it starts: loaded
// here once, so that under fake timers it arrives within the first turns of the page.
beforeAll(async () => {
  await import('./Workspace.svelte');
});

// jsdom lays nothing out; count every attached element as drawn (where a closed dialog gives the focus).
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.parentElement;
    },
  });
});

beforeEach(() => {
  vi.useFakeTimers();
  backend.password = null;
  backend.unlocked = true;
  backend.settings = {};
  backend.verifyCalls = [];
  backend.sent = [];
  backend.notes = [];
  backend.trash = [];
  shell.handlers.clear();
  shell.createWindow = () => Promise.resolve();
  toasts.items.splice(0);
  target = document.createElement('div');
  document.body.append(target);
});

afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  target.remove();
  vi.useRealTimers();
});

async function start() {
  app = mount(App, { target });
  flushSync();
  await advance(1300);
}

const frameShows = () => q('.app-frame', target) !== null;
const toastTexts = () => toasts.items.map((t) => t.message);

/** The element once its lazily loaded dialog has drawn it. */
async function shown(sel: string): Promise<HTMLElement> {
  return vi.waitFor(async () => {
    await advance();
    const el = q(sel, target);
    expect(el).not.toBeNull();
    return el!;
  });
}

function type(input: HTMLInputElement, value: string) {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

async function submitPassword(value: string) {
  type(q<HTMLInputElement>('#unlock-password', target)!, value);
  q<HTMLButtonElement>('button[type=submit]', target)!.click();
  await advance();
}

function key(k: string, init: KeyboardEventInit = { ctrlKey: true }, on: EventTarget = document.body) {
  const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  on.dispatchEvent(event);
  flushSync();
  return event;
}

describe('App', () => {
  it('shows only the loading line while it checks, then the frame when no password is stored', async () => {
    app = mount(App, { target });
    flushSync();
    expect(q('.lock-screen', target)?.textContent).toContain('Đang tải...');
    expect(q('#unlock-password', target)).toBeNull();
    await advance(1300);
    expect(frameShows()).toBe(true);
    expect(q('[data-action=lock]', target)).toBeNull();
    expect(q('.projects-view', target)).not.toBeNull();
  });

  it('asks for the password, refuses a wrong one, and unlocks with the right one', async () => {
    backend.password = 'mật khẩu 1';
    backend.unlocked = false;
    await start();
    expect(frameShows()).toBe(false);
    const submit = q<HTMLButtonElement>('button[type=submit]', target)!;
    expect(submit.disabled).toBe(true);
    await submitPassword('sai');
    expect(q('[role=alert]', target)?.textContent).toBe('Mật khẩu không đúng hoặc đang tạm khóa. Vui lòng thử lại.');
    expect(q<HTMLInputElement>('#unlock-password', target)!.value).toBe('sai');
    type(q<HTMLInputElement>('#unlock-password', target)!, 'sai2');
    expect(q('[role=alert]', target)).toBeNull();
    await submitPassword(' mật khẩu 1');
    expect(frameShows()).toBe(false);
    await submitPassword('mật khẩu 1');
    expect(backend.verifyCalls).toEqual(['sai', ' mật khẩu 1', 'mật khẩu 1']);
    expect(frameShows()).toBe(true);
    expect(q('[data-action=lock]', target)).not.toBeNull();
    // the focus is not left on the body: it goes to the working frame
    await advance(100);
    expect(document.activeElement).not.toBe(document.body);
    expect(document.activeElement!.matches('[data-tab=projects], .workspace [role=grid] [data-cell]')).toBe(true);
  });

  it('locks on app-locked and with the lock button', async () => {
    backend.password = 'pw';
    await start();
    expect(frameShows()).toBe(true);
    q<HTMLButtonElement>('[data-action=lock]', target)!.click();
    await advance();
    expect(frameShows()).toBe(false);
    expect(q('#unlock-password', target)).not.toBeNull();
    await submitPassword('pw');
    expect(frameShows()).toBe(true);
    shell.emit('app-locked');
    flushSync();
    expect(frameShows()).toBe(false);
  });

  it('shows the lock button when protection is turned on in another window', async () => {
    await start();
    expect(q('[data-action=lock]', target)).toBeNull();
    shell.emit('password-protection-changed', true);
    flushSync();
    expect(q('[data-action=lock]', target)).not.toBeNull();
  });

  it('switches tabs by click and shortcut, saving activeTab, and starts on the saved tab', async () => {
    await start();
    // the new tab's list goes out before the save, which would otherwise hold the connection first
    const listBeforeSave = (from: number, list: string) => {
      const sent = backend.sent.slice(from);
      return [sent.indexOf(list) >= 0, sent.indexOf(list) < sent.indexOf('settingsSet activeTab')];
    };
    let from = backend.sent.length;
    key('2');
    expect(q('[data-view=notes]', target)).not.toBeNull();
    await advance();
    expect(backend.settings.activeTab).toBe('notes');
    expect(listBeforeSave(from, 'notesPage')).toEqual([true, true]);
    from = backend.sent.length;
    q<HTMLButtonElement>('[data-tab=projects]', target)!.click();
    flushSync();
    expect(q('[data-tab=projects]', target)?.getAttribute('aria-selected')).toBe('true');
    await advance();
    expect(backend.settings.activeTab).toBe('projects');
    expect(listBeforeSave(from, 'projectsPage')).toEqual([true, true]);
    key('2');
    await advance();
    await unmount(app!);
    app = null;
    await start();
    expect(q('[data-view=notes]', target)).not.toBeNull();
  });

  it('ends the lexing worker when the Notes tab is left or the frame locks, not before', async () => {
    backend.password = 'pw';
    await start();
    lexer.stops = 0;
    key('2');
    await advance();
    expect(q('[data-view=notes]', target)).not.toBeNull();
    expect(lexer.stops).toBe(0);
    key('1');
    await advance();
    expect(lexer.stops).toBe(1);
    key('2');
    await advance();
    expect(lexer.stops).toBe(1);
    q<HTMLButtonElement>('[data-action=lock]', target)!.click();
    await advance();
    expect(frameShows()).toBe(false);
    expect(lexer.stops).toBe(2);
  });

  it('leaves shortcuts alone while typing or while a dialog is open', async () => {
    await start();
    const search = q<HTMLInputElement>('input[aria-label="Tìm kiếm dự án và ghi chú"]', target)!;
    search.focus();
    expect(key('2', { ctrlKey: true }, search).defaultPrevented).toBe(false);
    expect(q('.projects-view', target)).not.toBeNull();
    key(',');
    await shown('[role=dialog]');
    key('2');
    expect(q('.projects-view', target)).not.toBeNull();
  });

  it('Ctrl+K focuses the search; Esc there empties it', async () => {
    await start();
    const search = q<HTMLInputElement>('input[aria-label="Tìm kiếm dự án và ghi chú"]', target)!;
    expect(key('k').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(search);
    type(search, 'abc');
    expect(q('button[aria-label="Xóa tìm kiếm (Esc)"]', target)).not.toBeNull();
    key('Escape', {}, search);
    expect(search.value).toBe('');
  });

  it('shows the tab counts for a search and the hints without one', async () => {
    await start();
    const search = q<HTMLInputElement>('input[aria-label="Tìm kiếm dự án và ghi chú"]', target)!;
    expect(target.querySelectorAll('.hint').length).toBe(2);
    type(search, 'x');
    await advance(200);
    const pills = [...target.querySelectorAll('.hit')];
    expect(pills.map((p) => [p.textContent, p.classList.contains('zero')])).toEqual([
      ['0', true],
      ['0', true],
    ]);
  });

  it('opens the quick capture that arrived while locked right after the unlock', async () => {
    backend.password = 'pw';
    backend.unlocked = false;
    await start();
    shell.emit('quick-capture');
    flushSync();
    expect(q('form.quick-capture', target)).toBeNull();
    await submitPassword('pw');
    await shown('form.quick-capture');
  });

  // Each dialog's code is a chunk fetched when it is first asked for.
  it.each([
    { dialog: 'settings', ask: () => key(','), sel: '[role=dialog] .settings-body' },
    { dialog: 'quick capture', ask: () => shell.emit('quick-capture'), sel: 'form.quick-capture' },
    { dialog: 'pomodoro', ask: () => q<HTMLButtonElement>('[data-action=pomodoro]', target)!.click(), sel: '.pomodoro' },
  ])('opens the $dialog dialog from its chunk, with the focus inside it', async ({ ask, sel }) => {
    await start();
    expect(q('[role=dialog]', target)).toBeNull();
    ask();
    const dialog = await shown(sel);
    await advance(50);
    expect(dialog.closest('[role=dialog]')?.contains(document.activeElement)).toBe(true);
  });

  /** Ctrl+Alt+N (the shell's event), a title typed, saved. */
  async function capture(title: string) {
    shell.emit('quick-capture');
    const form = await shown('form.quick-capture');
    await advance(50);
    type(q<HTMLInputElement>('input[name=title]', form)!, title);
    form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await vi.waitFor(async () => {
      await advance(20);
      expect(q('form.quick-capture', target)).toBeNull();
    });
  }

  it('a quick capture over the open trash leaves it listing its tab, with the focus where it was', async () => {
    backend.trash = [
      { entity: 'project', id: 'p1', label: 'Old project', deletedAt: 1 },
      { entity: 'note', id: 'n0', label: 'Old note', deletedAt: 1 },
    ];
    await start();
    q<HTMLButtonElement>('.category-sidebar button.trash', target)!.click();
    const restore = await shown('.trash-row[data-id="p1"] [data-action="restore"]');
    restore.focus();
    await capture('Jotted');
    await advance(100);
    // the note is saved and the tab behind is Notes, but the trash still lists the projects
    expect(backend.notes.map((n) => n.title)).toEqual(['Jotted']);
    expect(q('.notes-view', target)).not.toBeNull();
    expect([...target.querySelectorAll('.trash-row')].map((r) => r.getAttribute('data-id'))).toEqual(['p1']);
    expect(document.activeElement).toBe(restore);
  });

  it('gives the captured note the focus once: a later visit of the Notes tab leaves the focus where the user put it', async () => {
    backend.notes = [note('n1', { title: 'Earlier' })];
    await start();
    await capture('Jotted');
    const card = await vi.waitFor(async () => {
      await advance(20);
      const focused = document.activeElement?.closest('[data-note-id]');
      expect(focused?.getAttribute('data-note-id')).toBe('n2');
      return focused;
    });
    expect(card).not.toBeNull();
    // to Projects and back by the tabs, the focus on the tab pressed
    for (const tab of ['projects', 'notes']) {
      const button = q<HTMLButtonElement>(`[data-tab=${tab}]`, target)!;
      button.focus();
      button.click();
      await advance(100);
    }
    await vi.waitFor(async () => {
      await advance(20);
      expect(target.querySelectorAll('.note-rows [data-note-id]').length).toBe(2);
    });
    await advance(200);
    expect(document.activeElement).toBe(q('[data-tab=notes]', target));
  });

  it('keeps a focus timer left running at the last start counting without its dialog', async () => {
    vi.setSystemTime(1_765_000_000_000);
    localStorage.setItem(
      'orvane-pomodoro-v1',
      JSON.stringify({ mode: 'focus', remaining: 2, running: true, deadlineMs: 1_765_000_002_000 }),
    );
    try {
      await start();
      await vi.waitFor(async () => {
        await advance(250);
        expect(toastTexts()).toContain('Hết giờ tập trung! Nghỉ ngơi thôi.');
      });
      expect(q('.pomodoro', target)).toBeNull();
    } finally {
      localStorage.removeItem('orvane-pomodoro-v1');
    }
  });

  it('opens a second window with its own label, and says so when the shell refuses', async () => {
    await start();
    const opened: unknown[] = [];
    shell.createWindow = async (options) => void opened.push(options);
    vi.setSystemTime(1_765_000_000_123);
    q<HTMLButtonElement>('[data-action=new-window]', target)!.click();
    await advance();
    expect(opened).toEqual([
      {
        label: 'window-1765000000123',
        url: '/',
        title: 'Orvane — kelmora.com',
        width: 1100,
        height: 760,
        minWidth: 760,
        minHeight: 520,
      },
    ]);
    shell.createWindow = () => Promise.reject('refused');
    q<HTMLButtonElement>('[data-action=new-window]', target)!.click();
    await advance();
    expect(toastTexts()).toContain('Không mở được cửa sổ mới');
  });

  it('keeps the toast stack over the lock screen', async () => {
    backend.password = 'pw';
    backend.unlocked = false;
    await start();
    toasts.error('x');
    flushSync();
    expect(q('.lock-screen', target)).not.toBeNull();
    expect(target.textContent).toContain('x');
  });
});
