// Every dialog of the page with real keys (xdotool) in the real window: opened from its usual
// control, closed by Esc, by its cancel and by its action, the focus lands not on the body, and
// where the user worked: the opener (a danger button too, when the dialog was only cancelled), or
// what now stands for it, never a danger button then. Tab and
// Shift+Tab visit the same stops in reverse; the note body is left by Esc then Tab. At size 28
// in Japanese and Thai: toasts keep clear of a dialog, the date-and-time dialog shows its time
// field, and a cut calendar item shows its whole title.
// ORVANE_E2E_SHOTS=<folder> keeps the screenshots (Japanese and Thai, both themes, sizes 14 and 28).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { type TextKey } from '../src/texts/table';
import {
  clickNoteCard,
  desktop,
  editorText,
  eventually,
  focusNow,
  focusOn,
  framesDrawn,
  invokeOk,
  reloadWith,
  saveShot,
  startApp,
  stopNow,
  closeToasts,
  text,
  waitForDialog,
  type App,
  type Desktop,
  type Focus,
} from './harness';

let app: App;
let keys: Desktop;

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);
const vi = (key: TextKey, args: Record<string, string | number> = {}) => text('vi', key, args);

const ids: { project: string; notes: Record<string, string> } = { project: '', notes: {} };

beforeAll(async () => {
  app = await startApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
  await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
  const cats: string[] = [];
  for (const name of ['Cat A', 'Cat B', 'Cat C']) cats.push((await invoke<{ id: string }>('category_create', { input: { scope: 'project', name, color: '#6c8cff' } })).id);
  const made = await invoke<{ project: { id: string } }>('project_create', { input: { name: 'Alpha', categoryId: cats[0] } });
  ids.project = made.project.id;
  for (const title of ['T1', 'T2']) await invoke('task_create', { projectId: ids.project, input: { title } });
  for (const title of ['Note one', 'Note two']) ids.notes[title] = (await invoke<{ id: string }>('note_create', { input: { title, body: 'body' } })).id;
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(({ task, onTestFailed }) =>
  onTestFailed(async () => {
    if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
  }),
);

type Tab = 'projects' | 'notes';

async function restartWith(tab: Tab, settings: Record<string, string> = {}): Promise<void> {
  await reloadWith(
    app.driver,
    { language: 'vi', fontSize: '14', theme: 'dark', activeTab: tab, ...settings },
    By.css(tab === 'notes' ? '.notes-view' : '.projects-view'),
  );
  keys = await desktop(app);
}

const focus = () => focusNow(app.driver);

/** Focuses the element (in the dialog opened last, when `inDialog`). */
async function start(selector: string, inDialog = false): Promise<void> {
  await focusOn(app.driver, selector, inDialog);
}

const dialogCount = () => app.driver.executeScript<number>(`return document.querySelectorAll('[role="dialog"]').length`);

/** Presses the keys that open a dialog and waits until it is in, with the focus inside. */
async function opened(press: () => Promise<void>, count = 1): Promise<void> {
  await press();
  expect(await eventually(dialogCount, (n) => n === count)).toBe(count);
  await waitForDialog(app.driver);
  expect((await eventually(focus, (f) => f.inDialog)).inDialog).toBe(true);
}

const openFrom = (selector: string) => async () => {
  await start(selector);
  await keys.key('Return');
};

/** Opens from `selector` once `prepare` has shown what holds it (a project, a note). */
const after = (prepare: () => Promise<void>, selector: string) => async () => {
  await prepare();
  await openFrom(selector)();
};

/**
 * Waits until the dialogs above `count` are gone and the page has settled; answers the focus then.
 * Only a `danger` landing (a cancelled dialog's own opener) may be a danger button.
 */
async function landed(count: number, accept: (f: Focus) => boolean, danger = false): Promise<Focus> {
  expect(await eventually(dialogCount, (n) => n === count)).toBe(count);
  await framesDrawn(app.driver);
  const first = await eventually(focus, (f) => !f.body && accept(f));
  // and it stays: a redraw a moment later does not take it away
  await framesDrawn(app.driver);
  await framesDrawn(app.driver);
  const f = await focus();
  expect(f, JSON.stringify(first)).toEqual(first);
  expect(f.body, JSON.stringify(f)).toBe(false);
  if (!danger) expect(f.danger, JSON.stringify(f)).toBe(false);
  return f;
}

type Way = 'Esc' | 'cancel' | 'action';

interface DialogCase {
  name: string;
  tab: Tab;
  /** Puts the focus where the user starts and opens the dialog. */
  open: () => Promise<void>;
  /** The cancel button's selector in the dialog; undefined: the dialog has none but its close. */
  cancel?: string;
  /** Does the dialog's work by keys (undefined: its action is checked elsewhere). */
  act?: () => Promise<void>;
  /** Where the focus must land after each way. */
  lands: (f: Focus, way: Way) => boolean;
  /** Opened from a danger button, which takes the focus back when the dialog is cancelled. */
  danger?: true;
}

const CANCEL = ':scope > .footer .btn:not(.btn-primary):not(.btn-danger)';
/** The header's close button, for a dialog without a cancel of its own. */
const CLOSE = '.close-btn';

async function openNote(title: string): Promise<void> {
  await clickNoteCard(app.driver, title);
  await eventually(
    () => app.driver.executeScript<string | null>(`return document.querySelector('.note-editor .title-input')?.value ?? null`),
    (t) => t === title,
  );
  await eventually(() => app.driver.executeScript<boolean>(`return !!document.querySelector('.note-editor .body-input')`), (v) => v);
}

async function selectAlpha(): Promise<void> {
  await eventually(
    () =>
      app.driver.executeScript<boolean>(
        `const card = [...document.querySelectorAll('.project-card')].find((c) => c.querySelector('.card-title .text')?.textContent === 'Alpha');
         card?.click();
         return !!document.querySelector('.project-detail .task-row');`,
      ),
    (shown) => shown,
  );
}

const topBar = (action: string, cancel = CANCEL): DialogCase => ({
  name: action,
  tab: 'projects',
  open: openFrom(`.topbar [data-action="${action}"]`),
  cancel,
  lands: (f) => f.what.includes(` ${action} `),
});

let captured = 0;

/** Quick capture: Ctrl+Alt+N, a title typed, Tab to Save, Return. */
const quickCapture = (tab: Tab, from: () => Promise<void>, back: (f: Focus) => boolean): DialogCase => ({
  name: `quick capture from the ${tab} tab`,
  tab,
  open: async () => {
    await from();
    await keys.key('ctrl+alt+n');
  },
  cancel: CANCEL,
  act: async () => {
    const title = `Captured ${tab} ${++captured}`;
    await keys.type(title);
    await eventually(() => app.driver.executeScript<string>(`return document.activeElement.value`), (v) => v === title);
    await keys.key('Tab', 'Tab', 'Tab');
    expect(
      await eventually(() => app.driver.executeScript<string | null>(`return document.activeElement.getAttribute('type')`), (t) => t === 'submit'),
    ).toBe('submit');
    await keys.key('Return');
  },
  lands: (f, way) => (way === 'action' ? f.note === `Captured ${tab} ${captured}` : back(f)),
});

const DIALOGS: DialogCase[] = [
  topBar('settings'),
  topBar('calendar', CLOSE),
  topBar('pomodoro', CLOSE),
  {
    name: 'rank',
    tab: 'projects',
    open: openFrom('.topbar .rank-chip'),
    cancel: CANCEL,
    lands: (f) => f.cls.includes('rank-chip'),
  },
  {
    name: 'new category',
    tab: 'projects',
    open: openFrom(`.category-sidebar .head button[title="${vi('category.add')}"]`),
    cancel: CANCEL,
    act: async () => {
      await keys.type('Cat New');
      await keys.key('Return');
    },
    lands: (f) => f.what.includes(vi('category.add')),
  },
  {
    name: 'category edit, from the row button shown only with the row',
    tab: 'projects',
    open: openFrom(`.category-sidebar [aria-label="${vi('common.edit')} Cat B"]`),
    cancel: CANCEL,
    act: () => keys.key('Return'),
    // the button itself, drawn anew after a save
    lands: (f) => f.what.includes(`${vi('common.edit')} Cat B`),
  },
  {
    name: 'category delete, from the row button shown only with the row',
    tab: 'projects',
    open: openFrom(`.category-sidebar [aria-label="${vi('common.delete')} Cat B"]`),
    cancel: CANCEL,
    lands: (f) => f.what.includes(`${vi('common.delete')} Cat B`),
    danger: true,
  },
  {
    name: 'trash',
    tab: 'projects',
    open: openFrom('.category-sidebar button.trash'),
    cancel: '[data-action="close"]',
    lands: (f) => f.what.includes(vi('nav.trash')),
  },
  quickCapture('projects', () => start('.new-project'), (f) => f.cls.includes('new-project')),
  quickCapture('notes', () => start(`.note-rows .card[data-note-id="${ids.notes['Note two']}"]`), (f) => f.note === 'Note two'),
  {
    name: 'new project',
    tab: 'projects',
    open: openFrom('.new-project'),
    cancel: CANCEL,
    act: async () => {
      await keys.type('Made by keys');
      await keys.key('Return');
    },
    lands: (f, way) => (way === 'action' ? f.project === 'Made by keys' || !f.inDialog : f.cls.includes('new-project')),
  },
  {
    name: 'project edit',
    tab: 'projects',
    open: after(selectAlpha, `.project-detail .tools button[title="${vi('common.edit')}"]`),
    cancel: CANCEL,
    act: () => keys.key('Return'),
    lands: (f) => f.what.includes(vi('common.edit')),
  },
  {
    name: 'project duplicate',
    tab: 'projects',
    open: after(selectAlpha, `.project-detail .tools button[title="${vi('project.duplicate')}"]`),
    cancel: CANCEL,
    lands: (f) => f.what.includes(vi('project.duplicate')),
  },
  {
    name: 'project delete, opened from its danger button',
    tab: 'projects',
    open: after(selectAlpha, '.project-detail .tools .delete'),
    cancel: CANCEL,
    lands: (f) => f.cls.includes('delete') && !f.inDialog,
    danger: true,
  },
  {
    name: 'task delete, opened from the row\'s danger button',
    tab: 'projects',
    open: async () => {
      await selectAlpha();
      await start('.task-row .check');
      await keys.key('Right', 'Right');
      expect((await eventually(focus, (f) => f.danger)).danger).toBe(true);
      await keys.key('Return');
    },
    cancel: CANCEL,
    lands: (f) => (f.row === 'T1' || f.row === 'T2') && f.danger,
    danger: true,
  },
  {
    name: 'note delete, opened from its danger button',
    tab: 'notes',
    open: after(() => openNote('Note one'), '.detail-pane [data-action="delete"]'),
    cancel: CANCEL,
    lands: (f) => f.what.startsWith('button delete ') && !f.inDialog,
    danger: true,
  },
  {
    name: 'link, from the toolbar',
    tab: 'notes',
    open: after(() => openNote('Note one'), `.md-toolbar button[aria-label="${vi('markdown.link')}"]`),
    cancel: CANCEL,
    act: async () => {
      // the address field has the focus
      await keys.type('https://example.org');
      await eventually(() => app.driver.executeScript<string>(`return document.activeElement.value`), (v) => v === 'https://example.org');
      await keys.key('Return');
    },
    lands: (f, way) => (way === 'action' ? f.editor : f.what.includes(vi('markdown.link'))),
  },
  {
    name: 'date and time, from the toolbar',
    tab: 'notes',
    open: after(() => openNote('Note one'), `.md-toolbar button[aria-label="${vi('markdown.timestamp')}"]`),
    cancel: CANCEL,
    act: async () => {
      await start(':scope > .footer .btn-primary', true);
      await keys.key('Return');
    },
    lands: (f, way) => (way === 'action' ? f.editor : f.what.includes(vi('markdown.timestamp'))),
  },
  {
    name: 'the greeting, previewed from the settings',
    tab: 'projects',
    open: async () => {
      await opened(openFrom('.topbar [data-action="settings"]'));
      await start('[data-action="preview-greeting"]', true);
      await keys.key('Return');
    },
    // its one button, "start working", closes it
    cancel: ':scope > .footer .btn-primary',
    lands: (f) => !f.inDialog,
  },
];

const ROWS = DIALOGS.flatMap((c) =>
  (['Esc', 'cancel', 'action'] as const).filter((way) => way !== 'action' || c.act).map((way) => [c.name, way, c] as const),
);

describe('where the focus lands when a dialog closes', () => {
  it.each(ROWS)('%s, closed by %s', async (_, way, c) => {
    await restartWith(c.tab);
    await opened(c.open);
    if (way === 'Esc') await keys.key('Escape');
    else if (way === 'cancel') {
      await start(c.cancel ?? CLOSE, true);
      await keys.key('Return');
    } else await c.act!();
    const f = await landed(0, (x) => c.lands(x, way), c.danger && way !== 'action');
    expect(c.lands(f, way), JSON.stringify(f)).toBe(true);
  });
});

/** Trashes projects named `names`, oldest first, so the trash lists them newest first. */
async function trashProjects(names: string[]): Promise<void> {
  await invoke('trash_purge_all');
  for (const name of names) {
    const made = await invoke<{ project: { id: string } }>('project_create', { input: { name } });
    await invoke('project_delete', { id: made.project.id });
  }
}

const trashLabels = () =>
  app.driver.executeScript<string[]>(`return [...document.querySelectorAll('.trash-row .trash-label')].map((e) => e.textContent.trim())`);
const focusedRow = () =>
  app.driver.executeScript<string | null>(
    `const a = document.activeElement; return a?.dataset.action === 'restore' ? a.closest('.trash-row').querySelector('.trash-label').textContent : null`,
  );

describe('the trash, after its work', () => {
  it('after a restore, the next row takes the focus; Esc then goes to the trash button the reload drew anew', async () => {
    await trashProjects(['Gone 3', 'Gone 2', 'Gone 1']);
    await restartWith('projects');
    await opened(openFrom('.category-sidebar button.trash'));
    expect(await eventually(trashLabels, (l) => l.length === 3)).toEqual(['Gone 1', 'Gone 2', 'Gone 3']);
    expect(await eventually(focusedRow, (r) => r === 'Gone 1')).toBe('Gone 1');
    const before = await app.driver.executeScript<boolean>(`return (window.__trashButton = document.querySelector('.category-sidebar button.trash')) !== null`);
    expect(before).toBe(true);
    await keys.key('Return');
    expect(await eventually(trashLabels, (l) => l.length === 2)).toEqual(['Gone 2', 'Gone 3']);
    // the row now at its place, not the one after it
    expect(await eventually(focusedRow, (r) => r !== null && r !== 'Gone 1')).toBe('Gone 2');
    await keys.key('Return');
    expect(await eventually(trashLabels, (l) => l.length === 1)).toEqual(['Gone 3']);
    expect(await eventually(focusedRow, (r) => r !== null && r !== 'Gone 2')).toBe('Gone 3');
    await keys.key('Escape');
    const f = await landed(0, (x) => x.what.includes(vi('nav.trash')));
    expect(f.what).toContain(vi('nav.trash'));
    expect(await app.driver.executeScript<boolean>(`return document.activeElement !== window.__trashButton`)).toBe(true);
  });

  it('after restoring a category and after emptying the trash by keys, the focus stays at hand', async () => {
    await trashProjects(['Kept']);
    const made = await invoke<{ id: string }>('category_create', { input: { scope: 'project', name: 'Cat Back', color: '#6c8cff' } });
    await invoke('category_delete', { id: made.id });
    await restartWith('projects');
    await opened(openFrom('.category-sidebar button.trash'));
    await eventually(trashLabels, (l) => l.length === 2);
    await start('.trash-row[data-entity="category"] [data-action="restore"]', true);
    await keys.key('Return');
    expect(await eventually(trashLabels, (l) => l.length === 1)).toEqual(['Kept']);
    expect(await eventually(focusedRow, (r) => r === 'Kept')).toBe('Kept');
    // Dọn sạch, its confirmation by keys (it opens on Cancel; Tab to the red button), then Esc
    await start('[data-action="clear"]', true);
    await opened(() => keys.key('Return'), 2);
    await keys.key('Tab');
    expect((await eventually(focus, (f) => f.danger)).danger).toBe(true);
    await keys.key('Return');
    const inTrash = await landed(1, (x) => x.inDialog);
    expect(inTrash.what).toContain(vi('common.close'));
    expect(await trashLabels()).toEqual([]);
    await keys.key('Escape');
    const f = await landed(0, (x) => x.what.includes(vi('nav.trash')));
    expect(f.what).toContain(vi('nav.trash'));
    // the restored category is in the sidebar drawn anew
    expect(
      await eventually(
        () => app.driver.executeScript<string[]>(`return [...document.querySelectorAll('.category-sidebar .item .name')].map((n) => n.textContent)`),
        (names) => names.includes('Cat Back'),
      ),
    ).toContain('Cat Back');
  });
});

/** The focused element as a stop, named by what it is. */
const stop = () => stopNow(app.driver);

/** Presses `key` `n` times, reading the focus after each press once it has moved. */
async function walk(key: string, n: number): Promise<string[]> {
  const seen: string[] = [];
  let last = await stop();
  for (let i = 0; i < n; i++) {
    await keys.key(key);
    const before = last;
    last = await eventually(stop, (s) => s !== before);
    seen.push(last);
  }
  return seen;
}

describe('Tab and Shift+Tab visit the same stops', () => {
  it.each([
    ['the sidebar, its rows\' buttons among them', 'projects', `.category-sidebar .head button`, 12],
    ['the board', 'projects', '.task-board .view-board', 6],
    ['the notes list and editor', 'notes', `.note-rows .card`, 10],
    // past its last stop and round again: the dialog keeps Tab inside
    ['a dialog, the project form', 'projects', '[role="dialog"] #p-name', 16],
  ] as const)('%s', async (name, tab, from, n) => {
    await restartWith(tab);
    if (name.startsWith('a dialog')) await opened(openFrom('.new-project'));
    if (name === 'the board') {
      await selectAlpha();
      await app.driver.executeScript(`document.querySelector('.task-board .view-board').click()`);
      await eventually(() => app.driver.executeScript<number>(`return document.querySelectorAll('.board .card').length`), (c) => c === 2);
    }
    await start(from);
    const origin = await stop();
    const forth = await walk('Tab', n);
    const back = await walk('shift+Tab', n);
    // back, the stops before the last one forward in reverse, ending where it started
    expect(back).toEqual([...forth.slice(0, -1)].reverse().concat(origin));
    if (name.startsWith('the sidebar')) {
      // the row buttons are among them both ways
      expect(forth.filter((w) => w.includes(`button ${vi('common.edit')} `)).length, JSON.stringify(forth)).toBeGreaterThan(1);
      expect(back.filter((w) => w.includes(`button ${vi('common.delete')} `)).length, JSON.stringify(back)).toBeGreaterThan(1);
    }
  });
});

describe('in and out of the note body by keys', () => {
  it('Enter in the title goes to the body\'s start; Esc then Tab leaves it forwards, Esc then Shift+Tab backwards; the placeholder says so', async () => {
    const empty = await invoke<{ id: string }>('note_create', { input: { title: 'Empty body', body: '' } });
    await invoke('note_create', { input: { title: 'Keys note', body: 'body' } });
    await restartWith('notes');
    await openNote('Keys note');
    await closeToasts(app.driver);
    await start('.note-editor .title-input');
    await keys.key('Return');
    expect((await eventually(focus, (f) => f.editor)).editor).toBe(true);
    // the caret at the start: a letter typed lands before the body
    await keys.type('Z');
    expect(await eventually(() => editorText(app.driver), (t) => t.startsWith('Zbody'))).toBe('Zbody');
    // Tab indents inside the body
    await keys.key('Tab');
    await eventually(() => editorText(app.driver), (t) => t !== 'Zbody');
    expect((await focus()).editor).toBe(true);
    // Esc, then Tab: the next stop after the body (nothing follows it here: the editor's first, the title)
    await keys.key('Escape', 'Tab');
    const out = await eventually(focus, (f) => !f.editor);
    expect(out.body).toBe(false);
    expect(out.what).toContain('input');
    expect(await app.driver.executeScript<boolean>(`return document.activeElement.matches('.note-editor .title-input')`)).toBe(true);
    await keys.key('Return');
    await eventually(focus, (f) => f.editor);
    await keys.key('Escape', 'shift+Tab');
    const before = await eventually(focus, (f) => !f.editor);
    expect(before.body).toBe(false);
    // the one before the body: the toolbar's last button
    expect(
      await app.driver.executeScript<boolean>(
        `const stops = [...document.querySelectorAll('.md-toolbar button:not(:disabled)')]; return document.activeElement === stops[stops.length - 1]`,
      ),
    ).toBe(true);
    await app.driver.executeScript(`document.querySelector('[data-note-id="${empty.id}"]')?.click()`);
    await eventually(
      () => app.driver.executeScript<string | null>(`return document.querySelector('.note-editor .cm-placeholder')?.textContent ?? null`),
      (p) => p === vi('note.markdownPlaceholder'),
    );
    expect(vi('note.markdownPlaceholder')).toContain('Esc');
  });
});

const zoomRect = (selector: string) =>
  app.driver.executeScript<{ top: number; bottom: number; left: number; right: number; width: number; height: number; zoom: number } | null>(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
     return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height, zoom };`,
    selector,
  );

const LOOKS = (['ja', 'th'] as const).flatMap((language) => (['light', 'dark'] as const).flatMap((theme) => (['14', '28'] as const).map((size) => [language, theme, size] as const)));

describe('at a large text size', () => {
  it.each(LOOKS)('%s, %s theme, size %s: toasts keep clear of a dialog opened at once', async (language, theme, fontSize) => {
    // the start-up notices of a desktop without tray and shortcut: two toasts of 12 s
    await invoke('settings_set', { key: 'startupNotice', value: 'tray\nshortcut' });
    await restartWith('projects', { language, theme, fontSize });
    const notices = [text(language, 'app.noTray'), text(language, 'app.noShortcut')];
    // both notices shown (other toasts of the start may come and go beside them)
    const noticesShown = async () => {
      const shown = await app.driver.executeScript<string[]>(`return [...document.querySelectorAll('.toast .message')].map((m) => m.textContent)`);
      return notices.every((n) => shown.includes(n));
    };
    expect(await eventually(noticesShown, (v) => v)).toBe(true);
    await opened(openFrom('.topbar [data-action="settings"]'));
    const rects = () =>
      app.driver.executeScript<{ toasts: DOMRect[]; panel: DOMRect; room: string }>(
        `return { toasts: [...document.querySelectorAll('.toast')].map((t) => t.getBoundingClientRect().toJSON()),
                  panel: document.querySelector('[role="dialog"]').getBoundingClientRect().toJSON(),
                  room: getComputedStyle(document.documentElement).getPropertyValue('--toast-room') };`,
      );
    const apart = (r: Awaited<ReturnType<typeof rects>>) =>
      r.toasts.every((t) => t.right <= r.panel.left || t.left >= r.panel.right || t.bottom <= r.panel.top || t.top >= r.panel.bottom);
    // beside the dialog where the window leaves room; else held until it closes (this tall one
    // leaves none above, and none beside in this window)
    const r = await eventually(rects, apart);
    expect(apart(r), JSON.stringify(r)).toBe(true);
    // and stays so: the dialog's own frame takes its whole height
    await framesDrawn(app.driver);
    expect(apart(await rects())).toBe(true);
    await saveShot(app.driver, `dialog-toasts-${language}-${theme}-${fontSize}`);
    await keys.key('Escape');
    await landed(0, () => true);
    // the held notices show once the dialog has closed
    expect(await eventually(noticesShown, (v) => v)).toBe(true);
    await saveShot(app.driver, `dialog-toasts-after-${language}-${theme}-${fontSize}`);
    // the project form, opened while they show: beside, above, or they wait again
    await opened(openFrom('.new-project'));
    const form = await eventually(rects, apart);
    expect(apart(form), JSON.stringify(form)).toBe(true);
    await saveShot(app.driver, `project-form-toasts-${language}-${theme}-${fontSize}`);
    await keys.key('Escape');
    await landed(0, () => true);
  });

  it.each(LOOKS)('%s, %s theme, size %s: the date-and-time dialog shows its time field', async (language, theme, fontSize) => {
    await restartWith('notes', { language, theme, fontSize });
    await openNote('Note two');
    await opened(openFrom(`.md-toolbar button[aria-label="${text(language, 'markdown.timestamp')}"]`));
    const time = await eventually(() => zoomRect('[role="dialog"] input[type="time"]'), (t) => t !== null && t.height > 0);
    const inner = await app.driver.executeScript<{ w: number; h: number; scrolled: number }>(
      `const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
       const body = document.querySelector('[role="dialog"] .body');
       return { w: innerWidth / zoom, h: innerHeight / zoom, scrolled: body.scrollTop + document.querySelector('[role="dialog"]').scrollTop };`,
    );
    expect(inner.scrolled).toBe(0);
    expect(time!.top).toBeGreaterThanOrEqual(0);
    // inside the window and inside the dialog's visible part
    const body = (await zoomRect('[role="dialog"] .body'))!;
    expect(time!.bottom, JSON.stringify({ time, inner, body })).toBeLessThanOrEqual(Math.min(inner.h, body.bottom));
    expect(await app.driver.executeScript<number>(`return document.querySelectorAll('[role="dialog"] .popup.inline .day').length`)).toBe(42);
    await saveShot(app.driver, `datetime-${language}-${theme}-${fontSize}`);
    await keys.key('Escape');
    await landed(0, () => true);
  });

  it.each(LOOKS)('%s, %s theme, size %s: a cut calendar item shows its whole title under the pointer and with the focus', async (language, theme, fontSize) => {
    const title = language === 'ja' ? 'ボスAIの行動パターンを作り直す長いタスク名' : 'ออกแบบด่านสุดท้ายของเกมใหม่ทั้งหมดอีกครั้ง';
    const today = await app.driver.executeScript<number>('const d = new Date(); d.setHours(12, 0, 0, 0); return d.getTime();');
    if (!(await invoke<{ name: string }[]>('projects_list', { filter: { includeArchived: true } })).some((p) => p.name === title))
      await invoke('project_create', { input: { name: title, dueAt: today } });
    await restartWith('projects', { language, theme, fontSize });
    await opened(openFrom('.topbar [data-action="calendar"]'));
    const item = `.calendar .day.today .item[aria-label$="${title}"]`;
    const cut = (sel: string) =>
      app.driver.executeScript<{ cut: boolean; text: string } | null>(
        `const t = document.querySelector(arguments[0])?.querySelector('.item-title');
         return t ? { cut: t.scrollWidth > t.clientWidth + 1 || t.scrollHeight > t.clientHeight + 1, text: t.textContent } : null;`,
        sel,
      );
    // before: cut with an ellipsis at size 28 (the cell is narrow)
    const resting = await eventually(() => cut(item), (c) => c !== null);
    if (fontSize === '28') expect(resting!.cut).toBe(true);
    // with the focus, by Tab from the item before it (a script puts the focus next to it)
    await start(item, true);
    const focused = await eventually(() => cut(item), (c) => c !== null && !c.cut);
    expect(focused).toEqual({ cut: false, text: title });
    await saveShot(app.driver, `calendar-item-focus-${language}-${theme}-${fontSize}`);
    // under the pointer, with the focus elsewhere
    await start('.calendar .toolbar .today-button', true);
    await eventually(() => cut(item), (c) => c !== null && (fontSize !== '28' || c.cut));
    // in the dialog's view (a day full of items may hold it below the fold)
    await app.driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })`, item);
    await framesDrawn(app.driver);
    const r = (await zoomRect(item))!;
    await keys.hover({ x: (r.left + 4) * r.zoom, y: (r.top + r.height / 2) * r.zoom });
    expect(await eventually(() => cut(item), (c) => c !== null && !c.cut)).toEqual({ cut: false, text: title });
    await saveShot(app.driver, `calendar-item-hover-${language}-${theme}-${fontSize}`);
    await keys.hover({ x: 2, y: 2 });
    await keys.key('Escape');
    await landed(0, () => true);
  });

  it.each(LOOKS)('%s, %s theme, size %s: the category delete text and the focus after it', async (language, theme, fontSize) => {
    await restartWith('projects', { language, theme, fontSize });
    await opened(openFrom(`.category-sidebar [aria-label="${text(language, 'common.delete')} Cat A"]`));
    const detail = await eventually(
      () => app.driver.executeScript<string>(`return document.querySelector('[role="dialog"] .detail')?.textContent.trim() ?? ''`),
      (d) => d !== '',
    );
    const count = await app.driver.executeScript<number>(
      `return Number([...document.querySelectorAll('.category-sidebar .item')].find((i) => i.querySelector('.name').textContent === 'Cat A').querySelector('.count').textContent)`,
    );
    expect(detail).toBe(text(language, 'category.deleteDetail', { count }));
    await saveShot(app.driver, `category-delete-${language}-${theme}-${fontSize}`);
    await keys.key('Escape');
    const back = await landed(0, (f) => f.what.includes(`${text(language, 'common.delete')} Cat A`), true);
    expect(back.what).toContain(`${text(language, 'common.delete')} Cat A`);
    await saveShot(app.driver, `category-focus-${language}-${theme}-${fontSize}`);
  });
});


describe('the note body says how to leave it', () => {
  it.each(LOOKS)('%s, %s theme, size %s', async (language, theme, fontSize) => {
    const title = `Blank ${language} ${theme} ${fontSize}`;
    await invoke('note_create', { input: { title, body: '' } });
    await restartWith('notes', { language, theme, fontSize });
    await openNote(title);
    const placeholder = await eventually(
      () => app.driver.executeScript<string | null>(`return document.querySelector('.note-editor .cm-placeholder')?.textContent ?? null`),
      (p) => p !== null,
    );
    expect(placeholder).toBe(text(language, 'note.markdownPlaceholder'));
    expect(placeholder).toMatch(/Esc.*Tab/);
    // the whole hint in view: it wraps rather than runs out of the editor
    const fits = await app.driver.executeScript<boolean>(
      `const p = document.querySelector('.note-editor .cm-placeholder').getBoundingClientRect();
       const e = document.querySelector('.note-editor .body-input').getBoundingClientRect();
       return p.left >= e.left && p.right <= e.right + 1;`,
    );
    expect(fits).toBe(true);
    await saveShot(app.driver, `body-placeholder-${language}-${theme}-${fontSize}`);
  });
});
