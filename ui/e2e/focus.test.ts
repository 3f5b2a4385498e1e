// The focus after an action that takes away the focused element, with real keys (xdotool) in the
// real window: it goes to the element's neighbour, never to the page's body nor onto a delete
// button, and the next key does what the user meant there.
// Tab and Shift+Tab through the note editor without a key typed save nothing.
// ORVANE_E2E_SHOTS=<folder> keeps screenshots of where the focus landed (Japanese and Thai, both
// themes, sizes 14 and 28).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { type LangCode } from '../src/texts/table';
import {
  clickNoteCard,
  desktop,
  eventually,
  focusNow,
  focusOn,
  framesDrawn,
  heldCalls,
  holdCommand,
  invokeOk,
  located,
  openSettings,
  releaseCommand,
  reloadWith,
  saveShot,
  startApp,
  stopNow,
  text,
  type App,
  type Desktop,
  type Focus,
  closeToasts,
} from './harness';

let app: App;
let keys: Desktop;

beforeAll(async () => {
  app = await startApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
  await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
});

afterAll(async () => {
  await app?.stop();
});

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

async function restartWith(settings: Record<string, string>): Promise<void> {
  await reloadWith(app.driver, settings, By.css(settings.activeTab === 'notes' ? '.notes-view' : '.projects-view'));
  keys = await desktop(app);
}

/** Clicks the card of the project named `name` and waits for its detail and its tasks. */
async function select(name: string, tasks = 0): Promise<void> {
  const { driver } = app;
  await eventually(
    () =>
      driver.executeScript<boolean>(
        `const card = [...document.querySelectorAll('.project-card')].find((c) => c.querySelector('.card-title .text')?.textContent === arguments[0]);
         card?.click();
         return !!card;`,
        name,
      ),
    (found) => found,
  );
  await eventually(
    () =>
      driver.executeScript<[string | null, number]>(
        `return [document.querySelector('.project-detail .name')?.textContent ?? null, document.querySelectorAll('.task-board .task-row').length]`,
      ),
    ([n, rows]) => n === name && rows === tasks,
  );
}

async function project(name: string, titles: string[] = [], input: Record<string, unknown> = {}) {
  const made = await invoke<{ project: { id: string } }>('project_create', { input: { name, ...input } });
  const id = made.project.id;
  const tasks: Record<string, string> = {};
  for (const title of titles) tasks[title] = (await invoke<{ id: string }>('task_create', { projectId: id, input: { title } })).id;
  return { id, tasks };
}

const stored = async (projectId: string) =>
  new Map(
    (await invoke<{ title: string; doneAt: number | null }[]>('tasks_list', { projectId })).map((t) => [t.title, t.doneAt !== null]),
  );

/** What holds the focus: the body, a danger button, or which row, card or item. */
const focus = () => focusNow(app.driver);

/** Presses one key and waits until the focus is where `until` says; answers it. */
async function press(key: string, accept: (f: Focus) => boolean): Promise<Focus> {
  await keys.key(key);
  return eventually(focus, accept);
}

/** Focuses the element the user starts from, once it is drawn; answers the focus once `accept` takes it. */
async function start(selector: string, accept: (f: Focus) => boolean = (f) => !f.body): Promise<Focus> {
  await focusOn(app.driver, selector);
  return eventually(focus, accept);
}

/** Delete's confirmation by keys: it opens on its safe choice; Tab goes to Delete, Return confirms. */
async function confirmByKeys(open: string, lang: LangCode = 'vi'): Promise<void> {
  const cancel = text(lang, 'common.cancel');
  const inDialog = await press(open, (f) => f.inDialog && !f.cls.includes('btn-danger'));
  expect(inDialog.inDialog).toBe(true);
  expect(
    await eventually(
      () => app.driver.executeScript<string>(`return document.activeElement.textContent.trim()`),
      (t) => t === cancel,
    ),
  ).toBe(cancel);
  expect((await press('Tab', (f) => f.danger)).danger).toBe(true);
  await keys.key('Return');
  await eventually(focus, (f) => !f.inDialog);
}

/** Where the focus may land after any of these actions. */
function landedWell(f: Focus): void {
  expect(f.body, JSON.stringify(f)).toBe(false);
  expect(f.danger, JSON.stringify(f)).toBe(false);
  expect(f.inDialog, JSON.stringify(f)).toBe(false);
}

const shot = (name: string) => saveShot(app.driver, name);

interface Case {
  name: string;
  run: () => Promise<void>;
}

// The promotion runs first: its completion crosses a threshold only from the points of a fresh
// season; the later cases earn too few points to reach the next one.
const CASES: Case[] = [
  {
    name: 'closing the promotion after completing a project: back on the button, now "reopen"',
    run: async () => {
      await project('Launch', [], { priority: 1 });
      await restartWith({ activeTab: 'projects' });
      await select('Launch');
      await start('.project-detail .tools .complete');
      // a slow back end: the page draws the button busy for a while before the answer comes
      await holdCommand(app.driver, 'project_set_completed');
      await keys.key('Return');
      await eventually(() => heldCalls(app.driver, 'project_set_completed'), (n) => n === 1);
      await framesDrawn(app.driver);
      const waiting = await focus();
      expect(waiting.cls, JSON.stringify(waiting)).toContain('complete');
      await releaseCommand(app.driver, 'project_set_completed');
      await located(app.driver, By.css('[data-promotion]'), 20_000);
      await eventually(focus, (f) => f.cls.includes('btn-primary') && f.inDialog);
      await eventually(
        () => app.driver.executeScript<string>(`return getComputedStyle(document.querySelector('[role="dialog"]')).opacity`),
        (o) => o === '1',
      );
      const back = await press('Return', (f) => !f.inDialog && !f.body);
      landedWell(back);
      expect(back.cls).toContain('complete');
      expect(await app.driver.executeScript<string>(`return document.activeElement.textContent.trim()`)).toBe(text('vi', 'project.reopen'));
      // the next Tab goes on along the tools, to "edit"
      await keys.key('Tab');
      expect(await eventually(() => app.driver.executeScript<string>(`return document.activeElement.textContent.trim()`), (t) => t !== text('vi', 'project.reopen'))).toBe(
        text('vi', 'common.edit'),
      );
    },
  },
  {
    name: 'ticking and unticking tasks with Space: the focus stays at the place, so the next Space ticks the next task',
    run: async () => {
      const p = await project('Ticks', ['Ant', 'Bee', 'Cat', 'Dog', 'Elk', 'Fox']);
      for (const t of ['Elk', 'Fox']) await invoke('task_set_done', { id: p.tasks[t], done: true });
      await restartWith({ activeTab: 'projects' });
      await select('Ticks', 6);
      await start(`.task-row[data-task-id="${p.tasks.Ant}"] .check`, (f) => f.row === 'Ant');
      // Ant goes among the done tasks: Bee is at its place now
      let f = await press('space', (x) => x.row !== null && x.row !== 'Ant');
      landedWell(f);
      expect(f).toMatchObject({ row: 'Bee', check: true });
      expect((await stored(p.id)).get('Ant')).toBe(true);
      f = await press('space', (x) => x.row !== null && x.row !== 'Bee');
      expect((await eventually(() => stored(p.id), (s) => s.get('Bee') === true)).get('Bee')).toBe(true);
      expect(f).toMatchObject({ row: 'Cat', check: true });
      f = await press('Down', (x) => x.row === 'Dog');
      f = await press('space', (x) => x.row !== null && x.row !== 'Dog');
      landedWell(f);
      expect((await eventually(() => stored(p.id), (s) => s.get('Dog') === true)).get('Dog')).toBe(true);
      // unticking the last rows: each goes up among the open ones, the row before takes the end
      f = await press('End', (x) => x.row === 'Fox');
      f = await press('space', (x) => x.row !== null && x.row !== 'Fox');
      landedWell(f);
      expect((await eventually(() => stored(p.id), (s) => s.get('Fox') === false)).get('Fox')).toBe(false);
      expect(f).toMatchObject({ row: 'Elk', check: true });
      f = await press('space', (x) => x.row !== null && x.row !== 'Elk');
      landedWell(f);
      expect((await eventually(() => stored(p.id), (s) => s.get('Elk') === false)).get('Elk')).toBe(false);
      expect(f.check).toBe(true);
    },
  },
  {
    name: 'the board: Enter edits in the list, and Enter (saved) or Esc goes back to the board on that card',
    run: async () => {
      const p = await project('Board', ['Red', 'Green', 'Blue', 'Cyan', 'Magenta']);
      for (const t of ['Cyan', 'Magenta']) await invoke('task_set_column', { id: p.tasks[t], column: 'doing' });
      await restartWith({ activeTab: 'projects' });
      await select('Board', 5);
      await app.driver.executeScript(`document.querySelector('.task-board .view-board').click()`);
      await start(`.board .card[data-task-id="${p.tasks.Cyan}"]`, (f) => f.card === 'Cyan');
      let f = await press('Return', (x) => x.cls.includes('edit-title'));
      expect(f.cls).toContain('edit-title');
      await keys.key('End');
      await keys.type(' II');
      await eventually(
        () => app.driver.executeScript<string>(`return document.activeElement.value`),
        (v) => v === 'Cyan II',
      );
      f = await press('Return', (x) => x.card !== null);
      landedWell(f);
      expect(f).toMatchObject({ card: 'Cyan II', column: 'doing' });
      // the arrows go on in the card's column, and Tab leaves the board as one stop
      expect(await press('Down', (x) => x.card !== 'Cyan II')).toMatchObject({ card: 'Magenta', column: 'doing' });
      expect((await press('Tab', (x) => x.card === null)).cls).toContain('add-title');
      expect(await press('shift+Tab', (x) => x.card !== null)).toMatchObject({ card: 'Magenta', column: 'doing' });

      await start(`.board .card[data-task-id="${p.tasks.Red}"]`, (x) => x.card === 'Red');
      expect((await press('Return', (x) => x.cls.includes('edit-title'))).cls).toContain('edit-title');
      f = await press('Escape', (x) => x.card !== null);
      landedWell(f);
      expect(f).toMatchObject({ card: 'Red', column: 'todo' });
      expect(await press('Down', (x) => x.card !== 'Red')).toMatchObject({ card: 'Green', column: 'todo' });
      expect((await stored(p.id)).has('Cyan II')).toBe(true);
    },
  },
  {
    name: "a list row's editor: Enter (saved) or Esc goes back to the row's edit button, and Left to its check box",
    run: async () => {
      const p = await project('Edits', ['Plum', 'Pear']);
      await restartWith({ activeTab: 'projects' });
      await select('Edits', 2);
      await start(`.task-row[data-task-id="${p.tasks.Plum}"] .check`, (f) => f.row === 'Plum');
      await press('Right', (f) => f.cls.includes('edit'));
      expect((await press('Return', (f) => f.cls.includes('edit-title'))).cls).toContain('edit-title');
      await keys.key('End');
      await keys.type(' tart');
      await eventually(
        () => app.driver.executeScript<string>(`return document.activeElement.value`),
        (v) => v === 'Plum tart',
      );
      let f = await press('Return', (x) => x.row !== null && !x.cls.includes('edit-title'));
      landedWell(f);
      expect(f).toMatchObject({ row: 'Plum tart', check: false });
      expect(f.cls).toContain('edit');
      expect((await stored(p.id)).has('Plum tart')).toBe(true);
      expect((await press('Return', (x) => x.cls.includes('edit-title'))).cls).toContain('edit-title');
      f = await press('Escape', (x) => x.row !== null && !x.cls.includes('edit-title'));
      landedWell(f);
      expect(f).toMatchObject({ row: 'Plum tart', check: false });
      expect(await press('Left', (x) => x.check)).toMatchObject({ row: 'Plum tart', check: true });
    },
  },
  {
    name: 'the board: Delete and the confirmation leave the focus on the next card, the one before, then the nearest column',
    run: async () => {
      const p = await project('Cards', ['Oak', 'Elm', 'Ash', 'Fir']);
      await invoke('task_set_column', { id: p.tasks.Fir, column: 'doing' });
      await restartWith({ activeTab: 'projects' });
      await select('Cards', 4);
      await app.driver.executeScript(`document.querySelector('.task-board .view-board').click()`);
      await start(`.board .card[data-task-id="${p.tasks.Elm}"]`, (f) => f.card === 'Elm');
      await confirmByKeys('Delete');
      let f = await eventually(focus, (x) => x.card !== null && x.card !== 'Elm');
      landedWell(f);
      expect(f).toMatchObject({ card: 'Ash', column: 'todo' });
      expect((await stored(p.id)).has('Elm')).toBe(false);
      // the next Tab leaves the board from there, and comes back to it
      expect((await press('Tab', (x) => x.card === null)).cls).toContain('add-title');
      expect(await press('shift+Tab', (x) => x.card !== null)).toMatchObject({ card: 'Ash', column: 'todo' });
      // the column's last card: the one before it
      await confirmByKeys('Delete');
      f = await eventually(focus, (x) => x.card !== null && x.card !== 'Ash');
      landedWell(f);
      expect(f).toMatchObject({ card: 'Oak', column: 'todo' });
      // the column's only card: the nearest column's
      await confirmByKeys('Delete');
      f = await eventually(focus, (x) => x.card !== null && x.card !== 'Oak');
      landedWell(f);
      expect(f).toMatchObject({ card: 'Fir', column: 'doing' });
      expect([...(await stored(p.id)).keys()]).toEqual(['Fir']);
    },
  },
  {
    name: "the list row's delete button: the next row takes the focus, and Space ticks it",
    run: async () => {
      const p = await project('Rows', ['One', 'Two', 'Three']);
      await restartWith({ activeTab: 'projects' });
      await select('Rows', 3);
      await start(`.task-row[data-task-id="${p.tasks.Two}"] .check`, (f) => f.row === 'Two');
      await press('Right', (f) => f.cls.includes('edit'));
      await press('Right', (f) => f.danger);
      await confirmByKeys('Return');
      const f = await eventually(focus, (x) => x.row !== null && x.row !== 'Two');
      landedWell(f);
      expect(f).toMatchObject({ row: 'Three', check: true });
      await keys.key('space');
      expect((await eventually(() => stored(p.id), (s) => s.get('Three') === true)).get('Three')).toBe(true);
      expect((await stored(p.id)).has('Two')).toBe(false);
    },
  },
  {
    name: "deleting a project: the focus goes to the card of the project shown next, and Down goes on in the list",
    run: async () => {
      await project('Doomed');
      await restartWith({ activeTab: 'projects' });
      await select('Doomed');
      await start('.project-detail .tools .delete', (f) => f.danger);
      await confirmByKeys('Return');
      const f = await eventually(focus, (x) => x.project !== null);
      landedWell(f);
      expect(f.shown).toBe(true);
      expect(f.project).not.toBe('Doomed');
      const next = await press('Down', (x) => x.project !== f.project);
      expect(next.project).not.toBeNull();
      expect(next.project).not.toBe('Doomed');
    },
  },
  {
    name: 'archiving the shown project, which leaves the list: the focus goes to the card of the project shown next',
    run: async () => {
      await project('Shelved');
      await restartWith({ activeTab: 'projects' });
      await select('Shelved');
      await start('.project-detail .tools .archive');
      await keys.key('Return');
      const f = await eventually(focus, (x) => x.project !== null);
      landedWell(f);
      expect(f.shown).toBe(true);
      expect(f.project).not.toBe('Shelved');
    },
  },
  {
    name: "duplicating a project: the focus goes to the copy's card",
    run: async () => {
      await project('Twin');
      await restartWith({ activeTab: 'projects' });
      await select('Twin');
      await start(`.project-detail .tools button[title="${text('vi', 'project.duplicate')}"]`);
      await press('Return', (f) => f.cls.includes('input') && f.inDialog);
      const copy = text('vi', 'project.duplicateDefaultName', { name: 'Twin' });
      const f = await press('Return', (x) => x.project !== null);
      landedWell(f);
      expect(f).toMatchObject({ project: copy, shown: true });
      expect(await press('Down', (x) => x.project !== copy)).toMatchObject({ body: false });
    },
  },
  {
    name: 'deleting a category: the next category takes the focus, and Return chooses it',
    run: async () => {
      for (const name of ['Cat A', 'Cat B', 'Cat C']) await invoke('category_create', { input: { scope: 'project', name, color: '#6c8cff' } });
      await restartWith({ activeTab: 'projects' });
      const id = await eventually(
        () =>
          app.driver.executeScript<string | null>(
            `return [...document.querySelectorAll('.category-sidebar .item')].find((i) => i.querySelector('.name').textContent === 'Cat B')?.dataset.category ?? null`,
          ),
        (found) => found !== null,
      );
      // the row's buttons show once the focus is in the row: Tab goes to edit, then to delete
      await start(`.category-sidebar .item[data-category="${id}"]`, (f) => f.category === 'Cat B');
      await press('Tab', (f) => f.category === null);
      expect((await press('Tab', (f) => f.danger)).danger).toBe(true);
      await confirmByKeys('Return');
      const f = await eventually(focus, (x) => x.category !== null);
      landedWell(f);
      expect(f.category).toBe('Cat C');
      await keys.key('Return');
      expect(
        await eventually(
          () => app.driver.executeScript<string | null>(`return document.activeElement.getAttribute('aria-pressed')`),
          (p) => p === 'true',
        ),
      ).toBe('true');
    },
  },
  {
    name: "deleting a note: the focus goes to the card of the note opened next, not to its delete button",
    run: async () => {
      for (const title of ['Note one', 'Note two', 'Note three']) await invoke('note_create', { input: { title, body: '' } });
      await restartWith({ activeTab: 'notes' });
      await eventually(
        () => app.driver.executeScript<number>(`return document.querySelectorAll('.note-rows .card').length`),
        (n) => n === 3,
      );
      await app.driver.executeScript(
        `[...document.querySelectorAll('.note-rows .card')].find((c) => c.querySelector('.card-title .text').textContent === 'Note two').click()`,
      );
      await eventually(
        () => app.driver.executeScript<string | null>(`return document.querySelector('.note-editor .title-input')?.value ?? null`),
        (t) => t === 'Note two',
      );
      await start('.detail-pane [data-action="delete"]', (f) => f.danger);
      await confirmByKeys('Return');
      const f = await eventually(focus, (x) => x.note !== null);
      landedWell(f);
      const open = await app.driver.executeScript<string | null>(`return document.querySelector('.note-rows .card.selected .card-title .text')?.textContent ?? null`);
      expect(f.note).toBe(open);
      expect(f.note).not.toBe('Note two');
      expect((await press('Down', (x) => x.note !== f.note)).note).not.toBeNull();
    },
  },
  {
    name: 'a button disabled while its work runs (a backup now, from the settings): the focus comes back to it',
    run: async () => {
      await restartWith({ activeTab: 'projects' });
      await openSettings(app.driver);
      const action = () => app.driver.executeScript<string | null>(`return document.activeElement?.dataset.action ?? null`);
      await start('[data-action="backup-now"]', (f) => f.inDialog);
      await holdCommand(app.driver, 'db_auto_backup');
      await keys.key('Return');
      await eventually(() => heldCalls(app.driver, 'db_auto_backup'), (n) => n === 1);
      await eventually(
        () => app.driver.executeScript<boolean>(`return document.querySelector('[data-action="backup-now"]').disabled`),
        (disabled) => disabled,
      );
      await framesDrawn(app.driver);
      await releaseCommand(app.driver, 'db_auto_backup');
      await eventually(
        () => app.driver.executeScript<boolean>(`return document.querySelector('[data-action="backup-now"]').disabled`),
        (disabled) => !disabled,
      );
      expect(await eventually(action, (a) => a === 'backup-now')).toBe('backup-now');
      // the next Tab goes on inside the settings
      await keys.key('Tab');
      await eventually(action, (a) => a !== 'backup-now');
      const next = await focus();
      expect(next.inDialog, JSON.stringify(next)).toBe(true);
      await keys.key('Escape');
      await eventually(focus, (f) => !f.inDialog);
    },
  },
];

describe('the focus stays where the user works', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it.each(CASES.map((c) => [c.name, c] as const))('%s', async (_, c) => {
    await restartWith({ language: 'vi', fontSize: '14', theme: 'dark', activeTab: 'projects' });
    await c.run();
  });
});

describe('how the landed focus looks', () => {
  it.each((['ja', 'th'] as const).flatMap((l) => (['light', 'dark'] as const).flatMap((t) => ['14', '28'].map((size) => [l, t, size] as const))))(
    '%s, %s theme, size %s: the row and the card that took the focus show it in view',
    async (language, theme, fontSize) => {
      const { driver } = app;
      const p = await project(`Look ${language} ${theme} ${fontSize}`, ['スプライト · ภาพสไปรต์', 'ボスAI · ปัญญาของบอส', 'ステージ三 · ด่านที่สาม']);
      await restartWith({ language, fontSize, theme, activeTab: 'projects' });
      await select(`Look ${language} ${theme} ${fontSize}`, 3);
      const first = Object.values(p.tasks)[0];
      await start(`.task-row[data-task-id="${first}"] .check`, (f) => f.check);
      const inView = () =>
        driver.executeScript<{ inView: boolean }>(
          // rects in the zoomed page's pixels, as the window's size divided by the root's zoom
          `const r = document.activeElement.getBoundingClientRect();
           const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
           return { inView: r.top >= 0 && r.bottom <= innerHeight / zoom && r.left >= 0 && r.right <= innerWidth / zoom };`,
        );
      let f = await press('space', (x) => x.check && x.row !== null && x.row !== 'スプライト · ภาพสไปรต์');
      landedWell(f);
      expect(await eventually(inView, (v) => v.inView)).toMatchObject({ inView: true });
      await shot(`focus-ticked-${language}-${theme}-${fontSize}`);
      await driver.executeScript(`document.querySelector('.task-board .view-board').click()`);
      await start(`.board .card[data-task-id="${Object.values(p.tasks)[1]}"]`, (x) => x.card !== null);
      await confirmByKeys('Delete', language);
      f = await eventually(focus, (x) => x.card !== null && x.card !== 'ボスAI · ปัญญาของบอส');
      landedWell(f);
      expect(await eventually(inView, (v) => v.inView)).toMatchObject({ inView: true });
      await shot(`focus-card-${language}-${theme}-${fontSize}`);
    },
  );
});

/** Runs `sql` on the app's database, waiting out the app's own writes (as a second reader may). */
const onDatabase = (sql: string) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 30000', join(app.dataDir, 'orvane.db'), sql], { timeout: 60_000 }).toString().trim();

/** What a save of note `id` moves, read from its database: revision, stamp and change-log rows. */
const saveMarks = (id: string) =>
  onDatabase(
    `SELECT rev || ' ' || updated_at || ' ' || (SELECT count(*) FROM change_log WHERE entity = 'note' AND entity_id = n.id) FROM notes n WHERE id = '${id}'`,
  );

/** Clicks the card of the note titled `title` and waits until the editor shows that note and its body. */
async function openNote(title: string): Promise<void> {
  const { driver } = app;
  await clickNoteCard(app.driver, title);
  await eventually(() => driver.executeScript<string | null>(`return document.querySelector('.note-editor .title-input')?.value ?? null`), (t) => t === title);
  await located(driver, By.css('.note-editor .body-input'));
}

const stop = () => stopNow(app.driver);

/** Presses `key` and answers the stop the focus moves to. */
async function step(key: string): Promise<string> {
  const before = await stop();
  await keys.key(key);
  return eventually(stop, (s) => s !== before);
}

describe('leaving the note editor without a change', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it('saves nothing: Tab through every stop and Shift+Tab back, in and out of the body, in a note made without a day, one with a day and one stored at an hour of its day', async () => {
    const noon = new Date(2026, 4, 20, 12).getTime();
    const made = {
      bare: await invoke<{ id: string }>('note_create', { input: { title: 'Made without a day', body: 'one' } }),
      dated: await invoke<{ id: string }>('note_create', { input: { title: 'Made with a day', body: 'two', noteDate: noon } }),
      older: await invoke<{ id: string }>('note_create', { input: { title: 'Stored at 15:00', body: 'three' } }),
    };
    // a row written before days were kept at noon
    onDatabase(`UPDATE notes SET note_date = ${noon + 3 * 3_600_000} WHERE id = '${made.older.id}'`);
    await invoke('note_create', { input: { title: 'Elsewhere', body: 'four' } });
    await restartWith({ language: 'vi', fontSize: '14', theme: 'dark', activeTab: 'notes' });
    await closeToasts(app.driver);
    const lastBeforeBody = `const stops = [...document.querySelectorAll('.note-editor .md-toolbar button:not(:disabled)')];
       return document.activeElement === stops[stops.length - 1]`;
    for (const [title, note] of [
      ['Made without a day', made.bare],
      ['Made with a day', made.dated],
      ['Stored at 15:00', made.older],
    ] as const) {
      const before = saveMarks(note.id);
      await openNote(title);
      await focusOn(app.driver, '.note-editor .title-input');
      const origin = await eventually(stop, (s) => s.includes('input'));
      const forth: string[] = [];
      // from the title to the toolbar's last button, the stop before the body
      while (!(await app.driver.executeScript<boolean>(lastBeforeBody))) {
        expect(forth.length, JSON.stringify(forth)).toBeLessThan(40);
        forth.push(await step('Tab'));
      }
      expect(forth.some((s) => s.includes(text('vi', 'note.date'))), JSON.stringify(forth)).toBe(true);
      const back: string[] = [];
      for (let i = 0; i < forth.length; i++) back.push(await step('shift+Tab'));
      expect(back).toEqual([...forth.slice(0, -1)].reverse().concat(origin));
      // the body, entered by Enter in the title and left by Esc then Tab
      await keys.key('Return');
      await eventually(focus, (f) => f.editor);
      await keys.key('Escape', 'Tab');
      await eventually(focus, (f) => !f.editor && !f.body);
      // another note loads only once what this one left pending is saved
      await openNote('Elsewhere');
      expect(saveMarks(note.id), title).toBe(before);
    }
  });
});
