// Every confirmation of the page in the real window with real keys (xdotool), in Vietnamese and
// Japanese: opened from its control (a danger button, mostly, and inside the trash or the
// settings for three of them), closed by Esc, by Cancel and by the header's ×; the focus goes back
// to that very control each time. And a quick capture (Ctrl+Alt+N) over the open trash leaves the
// trash listing the tab it was opened for, with the focus where it was in it. One app for it all:
// each case brings the page to its start by itself (no dialog open, its tab shown).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { type LangCode } from '../src/texts/table';
import {
  desktop,
  eventually,
  focusNow,
  focusOn,
  framesDrawn,
  invokeOk,
  reloadWith,
  saveShot,
  startApp,
  text,
  waitForDialog,
  type App,
  type Desktop,
} from './harness';

let app: App;
let keys: Desktop;

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

beforeAll(async () => {
  app = await startApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
  await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
  for (const name of ['Cat A', 'Cat B']) await invoke('category_create', { input: { scope: 'project', name, color: '#6c8cff' } });
  const alpha = await invoke<{ project: { id: string } }>('project_create', { input: { name: 'Alpha' } });
  for (const title of ['T1', 'T2']) await invoke('task_create', { projectId: alpha.project.id, input: { title } });
  await invoke('note_create', { input: { title: 'Note one', body: 'body' } });
  // the trash holds a project and a note: each tab's trash lists its own kind
  const gone = await invoke<{ project: { id: string } }>('project_create', { input: { name: 'Gone project' } });
  await invoke('project_delete', { id: gone.project.id });
  const goneNote = await invoke<{ id: string }>('note_create', { input: { title: 'Gone note', body: '' } });
  await invoke('note_delete', { id: goneNote.id });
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

async function showLanguage(language: LangCode): Promise<void> {
  await reloadWith(app.driver, { language, fontSize: '14', theme: 'dark', activeTab: 'projects' }, By.css('.projects-view'));
  keys = await desktop(app);
}

const dialogCount = () => app.driver.executeScript<number>(`return document.querySelectorAll('[role="dialog"]').length`);
const focus = () => focusNow(app.driver);

/** No dialog open and `tab` shown, whatever the case before left. */
async function toStart(tab: Tab): Promise<void> {
  for (let n = await dialogCount(); n > 0; n = await dialogCount()) {
    await keys.key('Escape');
    await eventually(dialogCount, (left) => left < n);
  }
  await eventually(
    () =>
      app.driver.executeScript<boolean>(
        `if (document.querySelector(arguments[0] === 'notes' ? '.notes-view' : '.projects-view')) return true;
         document.querySelector('[data-tab="' + arguments[0] + '"]')?.click();
         return false;`,
        tab,
      ),
    (shown) => shown,
  );
}

/** Presses Return on the focused control and waits until the dialog it opens is in, the focus inside it. */
async function openWithReturn(count: number): Promise<void> {
  await keys.key('Return');
  expect(await eventually(dialogCount, (n) => n === count)).toBe(count);
  await waitForDialog(app.driver);
  expect((await eventually(focus, (f) => f.inDialog && f.dialogs === count)).inDialog).toBe(true);
}

async function clickUntil(script: string, ...args: unknown[]): Promise<void> {
  await eventually(() => app.driver.executeScript<boolean>(script, ...args), (done) => done);
}

const selectAlpha = () =>
  clickUntil(
    `const card = [...document.querySelectorAll('.project-card')].find((c) => c.querySelector('.card-title .text')?.textContent === 'Alpha');
     card?.click();
     return !!document.querySelector('.project-detail .task-row');`,
  );

async function openNoteOne(): Promise<void> {
  await clickUntil(
    `const card = [...document.querySelectorAll('.note-rows .card')].find((c) => c.querySelector('.card-title .text').textContent === 'Note one');
     card?.click();
     return document.querySelector('.note-editor .title-input')?.value === 'Note one';`,
  );
}

async function openTrash(): Promise<void> {
  await focusOn(app.driver, '.category-sidebar button.trash');
  await openWithReturn(1);
  await eventually(() => app.driver.executeScript<number>(`return document.querySelectorAll('.trash-row').length`), (n) => n > 0);
}

interface ConfirmCase {
  name: string;
  tab: Tab;
  /** The dialogs open below the confirmation. */
  below: number;
  /** Puts the focus on the control that opens the confirmation. */
  reach: (language: LangCode) => Promise<void>;
}

const CASES: ConfirmCase[] = [
  {
    name: 'project',
    tab: 'projects',
    below: 0,
    reach: async () => {
      await selectAlpha();
      await focusOn(app.driver, '.project-detail .tools .delete');
    },
  },
  {
    name: 'task',
    tab: 'projects',
    below: 0,
    reach: async () => {
      await selectAlpha();
      await focusOn(app.driver, '.task-row .check');
      // the row's cells by arrow keys: its delete button
      await keys.key('Right', 'Right');
      expect((await eventually(focus, (f) => f.danger)).row).toBe('T1');
    },
  },
  {
    name: 'note',
    tab: 'notes',
    below: 0,
    reach: async () => {
      await openNoteOne();
      await focusOn(app.driver, '.detail-pane [data-action="delete"]');
    },
  },
  {
    name: 'category',
    tab: 'projects',
    below: 0,
    reach: (language) => focusOn(app.driver, `.category-sidebar [aria-label="${text(language, 'common.delete')} Cat B"]`).then(() => {}),
  },
  {
    name: 'trash row',
    tab: 'projects',
    below: 1,
    reach: async () => {
      await openTrash();
      await focusOn(app.driver, '.trash-row[data-entity="project"] [data-action="purge"]', true);
    },
  },
  {
    name: 'emptying the trash',
    tab: 'projects',
    below: 1,
    reach: async () => {
      await openTrash();
      await focusOn(app.driver, '[data-action="clear"]', true);
    },
  },
  {
    name: 'the data reset in the settings',
    tab: 'projects',
    below: 1,
    reach: async () => {
      await focusOn(app.driver, '.topbar [data-action="settings"]');
      await openWithReturn(1);
      await focusOn(app.driver, '[data-action="reset-data"]', true);
    },
  },
];

type Way = 'Esc' | 'Cancel' | '×';
const WAYS: Way[] = ['Esc', 'Cancel', '×'];
/** The top dialog's cancel and close buttons. */
const CANCEL = ':scope > .footer .btn:not(.btn-primary):not(.btn-danger)';
const CLOSE = ':scope > .header .close-btn';

async function closeBy(way: Way): Promise<void> {
  if (way === 'Esc') return keys.key('Escape');
  await focusOn(app.driver, way === 'Cancel' ? CANCEL : CLOSE, true);
  await keys.key('Return');
}

/** The focused element is the one marked as the opener, drawn and in the window. */
const onOpener = () =>
  app.driver.executeScript<{ same: boolean; drawn: boolean; what: string }>(
    `const a = document.activeElement;
     const r = a.getBoundingClientRect();
     return { same: a === window.__opener, drawn: a.isConnected && r.width > 0 && r.height > 0 && r.bottom <= innerHeight && r.right <= innerWidth,
              what: a.tagName + ' ' + (a.getAttribute('aria-label') ?? a.textContent.trim().slice(0, 40)) };`,
  );

const ROWS = CASES.flatMap((c) => WAYS.map((way) => [c.name, way, c] as const));

describe.each(['vi', 'ja'] as const)('in %s, a confirmation closed without its action gives the focus back to its opener', (language) => {
  beforeAll(async () => {
    await showLanguage(language);
  });

  it.each(ROWS)('%s, closed by %s', async (_, way, c) => {
    await toStart(c.tab);
    await c.reach(language);
    const opener = await app.driver.executeScript<string>(
      `window.__opener = document.activeElement; return document.activeElement.outerHTML.slice(0, 200);`,
    );
    await openWithReturn(c.below + 1);
    await saveShot(app.driver, `confirm-${c.name.replace(/ /g, '-')}-${language}`);
    await closeBy(way);
    expect(await eventually(dialogCount, (n) => n === c.below)).toBe(c.below);
    await framesDrawn(app.driver);
    const back = await eventually(onOpener, (f) => f.same, 30_000, `the focus never went back to ${opener}`);
    expect(back.drawn, back.what).toBe(true);
    // and stays there: the page's redraws after the close do not take it away
    await framesDrawn(app.driver);
    await framesDrawn(app.driver);
    expect((await onOpener()).same).toBe(true);
  });
});

const trashRows = () =>
  app.driver.executeScript<{ entity: string; label: string }[]>(
    `return [...document.querySelectorAll('.trash-row')].map((r) => ({ entity: r.dataset.entity, label: r.querySelector('.trash-label').textContent.trim() }))`,
  );

describe('quick capture over the open trash', () => {
  it('saved: the trash still lists the projects, the focus back on its restore button; then Esc gives the tab behind its trash button', async () => {
    await showLanguage('vi');
    await toStart('projects');
    await openTrash();
    expect(await trashRows()).toEqual([{ entity: 'project', label: 'Gone project' }]);
    await focusOn(app.driver, '.trash-row[data-entity="project"] [data-action="restore"]', true);
    await app.driver.executeScript(`window.__opener = document.activeElement`);
    await keys.key('ctrl+alt+n');
    expect(await eventually(dialogCount, (n) => n === 2)).toBe(2);
    await waitForDialog(app.driver);
    await eventually(() => app.driver.executeScript<string | null>(`return document.activeElement.getAttribute('name')`), (n) => n === 'title');
    await keys.type('Jotted over the trash');
    await eventually(() => app.driver.executeScript<string>(`return document.activeElement.value`), (v) => v === 'Jotted over the trash');
    await keys.key('Tab', 'Tab', 'Tab');
    await eventually(() => app.driver.executeScript<string | null>(`return document.activeElement.getAttribute('type')`), (t) => t === 'submit');
    await keys.key('Return');
    expect(await eventually(dialogCount, (n) => n === 1)).toBe(1);
    // the note is saved and shown on the Notes tab behind
    await eventually(
      () => app.driver.executeScript<boolean>(`return [...document.querySelectorAll('.note-rows .card-title .text')].some((t) => t.textContent === 'Jotted over the trash')`),
      (shown) => shown,
    );
    const back = await eventually(onOpener, (f) => f.same);
    expect(back.drawn, back.what).toBe(true);
    await framesDrawn(app.driver);
    await framesDrawn(app.driver);
    expect((await onOpener()).same).toBe(true);
    expect(await trashRows()).toEqual([{ entity: 'project', label: 'Gone project' }]);
    await saveShot(app.driver, 'quick-capture-over-trash');
    await keys.key('Escape');
    expect(await eventually(dialogCount, (n) => n === 0)).toBe(0);
    const f = await eventually(focus, (x) => !x.body && x.what.includes(text('vi', 'nav.trash')));
    expect(f.what).toContain(text('vi', 'nav.trash'));
  });
});
