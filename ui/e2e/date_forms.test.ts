// Every form with a date field, by real keys: a date typed wrong, or typed only in part, holds the
// save, stays as typed and takes the focus with its note; the day typed right is the one stored,
// never the one the text replaced.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { TEXTS } from '../src/texts/table';
import { desktop, located, type Desktop, editorText, eventually, focusOn, invokeOk, startApp, waitForDialog, type App, reloadWith } from './harness';

let app: App;

beforeAll(async () => {
  app = await startApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
  await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
});

afterAll(async () => {
  await app?.stop();
});

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);
const script = <T,>(code: string, ...args: unknown[]) => app.driver.executeScript<T>(code, ...args);

const noon = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12).getTime();
/** The local day of a stored instant, as [year, month, day]; null for none. */
const dayOf = (ms: number | null | undefined) =>
  ms == null ? null : script<number[]>(`const d = new Date(arguments[0]); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]`, ms);

/** The interface language the forms open in: Vietnamese writes day/month/year, Japanese year/month/day. */
type Language = 'vi' | 'ja';
let language: Language = 'vi';

async function restart(tab: 'projects' | 'notes'): Promise<void> {
  const settings = { language, fontSize: '14', theme: 'dark', activeTab: tab };
  await reloadWith(app.driver, settings, By.css(tab === 'projects' ? '.projects-view' : '[data-notes-list]'));
}

async function selectProject(name: string): Promise<void> {
  await eventually(
    () =>
      script<boolean>(
        `const card = [...document.querySelectorAll('.project-card')].find((c) => c.querySelector('.card-title .text')?.textContent === arguments[0]);
         card?.click();
         return !!card;`,
        name,
      ),
    (found) => found,
  );
  await eventually(() => script<string | null>(`return document.querySelector('.project-detail .name')?.textContent ?? null`), (n) => n === name);
}

async function openNote(id: string): Promise<void> {
  await eventually(() => script<boolean>(`const c = document.querySelector('[data-note-id="' + arguments[0] + '"]'); c?.click(); return !!c;`, id), (f) => f);
  await located(app.driver, By.css(`[data-note-id="${id}"].selected`), 15_000);
  await located(app.driver, By.css('.note-editor .body-input .cm-content'), 15_000);
}

const valueOf = (selector: string) => script<string>(`return document.querySelector(arguments[0]).value`, selector);

/** A day's digits in the language's order, as the user types them into a date field. */
const digitsOf = ([y, m, d]: number[]) => {
  const [dd, mm, yyyy] = [String(d).padStart(2, '0'), String(m).padStart(2, '0'), String(y)];
  return language === 'ja' ? yyyy + mm + dd : dd + mm + yyyy;
};

/** Types a day into the focused date field, over what it showed, and waits until the field shows it. */
async function typeDay(keys: Desktop, selector: string, day: number[]): Promise<void> {
  await keys.key('ctrl+a');
  await keys.type(digitsOf(day));
  await eventually(() => valueOf(selector), (v) => v.replace(/\D/g, '') === digitsOf(day));
}

/** What the focused element is and says: the date field's text, its invalid state and its note. */
const focused = () =>
  script<{ inField: string | null; value: string; invalid: string | null; note: string | null; role: string | null }>(
    `const a = document.activeElement;
     const note = a.getAttribute('aria-describedby') ? document.getElementById(a.getAttribute('aria-describedby')) : null;
     return { inField: a.closest('.date-field') ? a.id || a.getAttribute('aria-label') : null, value: a.value ?? '',
              invalid: a.getAttribute('aria-invalid'), note: note ? note.textContent : null, role: note ? note.getAttribute('role') : null };`,
  );

type Case = {
  name: string;
  /** Opens the form with the earlier day shown in its date field; answers the field's selector. */
  open: () => Promise<string>;
  /** Where Enter is pressed after the date was typed (selector), and the key (Enter unless said). */
  submitFrom: string;
  key?: string;
  /** The day stored now: null for none, undefined when nothing was made. */
  stored: () => Promise<number[] | null | undefined>;
  /** True while the form is still open after a refused save. */
  stillOpen: () => Promise<boolean>;
};

const EARLIER = [2026, 12, 5];
const TYPED = [2027, 3, 9];
const WRONG = '31/02/2027';
let ids: Record<string, string> = {};
// Each run makes its own projects, named apart from those of the runs before.
let run = 0;
const named = (name: string) => `${name} ${run}`;

const CASES: Case[] = [
  {
    name: 'the task add form',
    open: async () => {
      const made = await invoke<{ project: { id: string } }>('project_create', { input: { name: named('Thêm việc') } });
      ids.add = made.project.id;
      await restart('projects');
      await selectProject(named('Thêm việc'));
      await focusOn(app.driver, '.add-form .add-title');
      const keys = await desktop(app);
      await keys.type('Viec co han');
      await eventually(() => script<string>(`return document.querySelector('.add-form .add-title').value`), (v) => v === 'Viec co han');
      // the earlier day, typed and taken
      await focusOn(app.driver, '#task-new-due');
      await typeDay(keys, '#task-new-due', EARLIER);
      return '#task-new-due';
    },
    submitFrom: '#task-new-due',
    stored: async () => {
      const tasks = await invoke<{ title: string; dueAt: number | null }[]>('tasks_list', { projectId: ids.add });
      const made = tasks.filter((t) => t.title === 'Viec co han');
      expect(made.length, 'one task made, at most').toBeLessThanOrEqual(1);
      return made.length === 0 ? undefined : dayOf(made[0].dueAt);
    },
    stillOpen: async () => (await script<string>(`return document.querySelector('.add-form .add-title').value`)) === 'Viec co han',
  },
  {
    name: 'the task edit row',
    open: async () => {
      const made = await invoke<{ project: { id: string } }>('project_create', { input: { name: named('Sửa việc') } });
      ids.edit = made.project.id;
      const task = await invoke<{ id: string }>('task_create', { projectId: ids.edit, input: { title: 'Viec sua', dueAt: noon(2026, 12, 5) } });
      ids.task = task.id;
      await restart('projects');
      await selectProject(named('Sửa việc'));
      await eventually(() => script<boolean>(`const b = document.querySelector('.task-row .edit'); b?.click(); return !!b;`), (f) => f);
      await located(app.driver, By.css('.task-row .editor .edit-title'), 10_000);
      return `#task-due-${task.id}`;
    },
    submitFrom: '.task-row .editor .edit-title',
    stored: async () => {
      const tasks = await invoke<{ id: string; dueAt: number | null }[]>('tasks_list', { projectId: ids.edit });
      return dayOf(tasks.find((t) => t.id === ids.task)?.dueAt);
    },
    stillOpen: () => script<boolean>(`return !!document.querySelector('.task-row .editor')`),
  },
  {
    name: 'the project form',
    open: async () => {
      await restart('projects');
      await script(`document.querySelector('.new-project').click()`);
      await waitForDialog(app.driver);
      await focusOn(app.driver, '#p-name');
      const keys = await desktop(app);
      await keys.type(named('Du an co han'));
      await eventually(() => valueOf('#p-name'), (v) => v === named('Du an co han'));
      await focusOn(app.driver, '#p-due');
      await typeDay(keys, '#p-due', EARLIER);
      return '#p-due';
    },
    // the name field's Enter, while the save button is disabled by the wrong date
    submitFrom: '#p-name',
    stored: async () => {
      const projects = await invoke<{ name: string; dueAt: number | null }[]>('projects_list', { filter: {} });
      const made = projects.filter((p) => p.name === named('Du an co han'));
      expect(made.length, 'one project made, at most').toBeLessThanOrEqual(1);
      return made.length === 0 ? undefined : dayOf(made[0].dueAt);
    },
    stillOpen: () => script<boolean>(`return !!document.getElementById('project-form')`),
  },
  {
    name: "the note editor's date",
    open: async () => {
      const note = await invoke<{ id: string; rev: number }>('note_create', { input: { title: 'Ngay ghi', noteDate: noon(2026, 12, 5) } });
      ids.note = note.id;
      await restart('notes');
      await openNote(note.id);
      ids.rev = String((await invoke<{ rev: number }>('note_get', { id: note.id })).rev);
      return '#note-date';
    },
    // a change of the title, then Ctrl+S: the save carries the date as shown or waits
    submitFrom: '.note-editor .title-input',
    key: 'ctrl+s',
    stored: async () => dayOf((await invoke<{ noteDate: number | null }>('note_get', { id: ids.note })).noteDate),
    stillOpen: () => script<boolean>(`return !!document.querySelector('.note-editor')`),
  },
  {
    name: 'the date and time dialog',
    open: async () => {
      const note = await invoke<{ id: string }>('note_create', { input: { title: 'Gio ghi', body: '' } });
      ids.stampNote = note.id;
      await restart('notes');
      await openNote(note.id);
      await script(`document.querySelector('.md-toolbar [aria-label="' + arguments[0] + '"]').click()`, TEXTS['markdown.timestamp'][language]);
      await waitForDialog(app.driver);
      const field = '[role=dialog] .date-field .input';
      await focusOn(app.driver, field);
      await typeDay(await desktop(app), field, EARLIER);
      return field;
    },
    submitFrom: '[role=dialog] input[type=time]',
    // the day of the inserted stamp, read back from the body
    stored: async () => {
      const open = await script<boolean>(`return !!document.querySelector('[role=dialog] .date-field')`);
      if (open) return undefined;
      const body = await editorText(app.driver);
      const days = await script<{ text: string; day: number[] }[]>(
        `return [[2026, 12, 5], [2027, 3, 9]].map(([y, m, d]) => ({
           text: new Intl.DateTimeFormat(arguments[0], { dateStyle: 'medium' }).format(new Date(y, m - 1, d, 12)), day: [y, m, d] }));`,
        language,
      );
      const found = days.filter((d) => body.includes(d.text));
      // two stamps would be two days stored
      return found.length === 0 ? undefined : found.length === 1 ? found[0].day : found.flatMap((d) => d.day);
    },
    stillOpen: () => script<boolean>(`return !!document.querySelector('[role=dialog] .date-field')`),
  },
];

describe('a form with a date field', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it.each(CASES)('$name: refuses a wrong date by Enter, keeps it and says why; then stores the day typed', async (c) => {
    ids = {};
    run++;
    language = 'vi';
    const field = await c.open();
    const before = await c.stored();
    const keys = await desktop(app);

    // the earlier day replaced by one that is no date
    await focusOn(app.driver, field);
    await keys.key('ctrl+a');
    await keys.type('31022027');
    await eventually(() => valueOf(field), (v) => v === WRONG);
    await focusOn(app.driver, c.submitFrom);
    if (c.key === 'ctrl+s') {
      await keys.key('End');
      await keys.type('x');
      await eventually(() => valueOf(c.submitFrom), (v) => v.endsWith('x'));
    }
    await keys.key(c.key ?? 'Return');
    const refused = await eventually(focused, (f) => f.inField !== null && f.note !== null);
    expect(refused).toMatchObject({ value: WRONG, invalid: 'true', note: TEXTS['date.invalid'].vi, role: 'alert' });
    expect(await script<boolean>(`return document.activeElement === document.querySelector(arguments[0])`, field), 'the focus is on the date').toBe(true);
    expect(await c.stillOpen(), 'the form stays open with what was typed').toBe(true);
    expect(await c.stored(), 'nothing stored or changed').toEqual(before);

    // corrected: exactly that day is stored
    await typeDay(keys, field, TYPED);
    await keys.key('Return');
    expect(await eventually(c.stored, (d) => JSON.stringify(d) === JSON.stringify(TYPED), 20_000)).toEqual(TYPED);
    if (c.name === "the note editor's date") {
      // one save, of the title and the day shown together: none carried the earlier day
      const note = await invoke<{ title: string; rev: number }>('note_get', { id: ids.note });
      expect(note).toMatchObject({ title: 'Ngay ghix', rev: Number(ids.rev) + 1 });
    }
    expect(before === undefined || JSON.stringify(before) === JSON.stringify(EARLIER)).toBe(true);
  });
  // Typed in part, the text reads as no day only when the form asks for one: the key that saves,
  // pressed in the field itself, must ask for it and not save the day the text replaced.
  const HALF: { language: Language; digits: string; shown: string }[] = [
    { language: 'vi', digits: '120', shown: '12/0' },
    { language: 'ja', digits: '20271', shown: '2027/1' },
  ];
  it.each(CASES.flatMap((c) => HALF.map((h) => ({ ...c, ...h, form: c.name }))))(
    '$form: refuses $shown ($language) by its own save key, keeps it and says why; then stores the day typed',
    async (c) => {
      ids = {};
      run++;
      language = c.language;
      const field = await c.open();
      const before = await c.stored();
      const keys = await desktop(app);

      await focusOn(app.driver, field);
      await keys.key('ctrl+a');
      await keys.type(c.digits);
      await eventually(() => valueOf(field), (v) => v === c.shown);
      await keys.key(c.key ?? 'Return');
      const refused = await eventually(focused, (f) => f.inField !== null && f.note !== null);
      expect(refused).toMatchObject({ value: c.shown, invalid: 'true', note: TEXTS['date.invalid'][c.language], role: 'alert' });
      expect(await script<boolean>(`return document.activeElement === document.querySelector(arguments[0])`, field), 'the focus is on the date').toBe(true);
      expect(await c.stillOpen(), 'the form stays open with what was typed').toBe(true);
      expect(await c.stored(), 'nothing stored or changed').toEqual(before);

      await typeDay(keys, field, TYPED);
      await keys.key(c.key ?? 'Return');
      expect(await eventually(c.stored, (d) => JSON.stringify(d) === JSON.stringify(TYPED), 20_000)).toEqual(TYPED);
    },
  );
});
