// The task board and the task dates with real keys in the real window: a card moved from column
// to column by keys alone, and a due date typed the way the interface language reads it.
// ORVANE_E2E_SHOTS=<folder> keeps screenshots of the board and the add form (Japanese and
// Thai, both themes, sizes 14 and 28).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { actOn, desktop, eventually, invokeOk, startApp, text, type App, saveShot, reloadWith } from './harness';

let app: App;

beforeAll(async () => {
  app = await startApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
  await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
});

afterAll(async () => {
  await app?.stop();
});

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

const restartWith = (settings: Record<string, string>) => reloadWith(app.driver, settings, By.css('.projects-view'));

/** Picks the project card named `name` and waits for its detail. */
async function select(name: string): Promise<void> {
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
    () => driver.executeScript<string | null>(`return document.querySelector('.project-detail .name')?.textContent ?? null`),
    (n) => n === name,
  );
}

/** Where the focus is: the focused card's task title and column, or the focused element's class. */
const focus = () =>
  app.driver.executeScript<{ card: string | null; column: string | null; inBoard: boolean; cls: string }>(
    `const a = document.activeElement;
     return { card: a.matches('.card') ? a.querySelector('.card-title').textContent : null,
              column: a.closest('.column')?.dataset.column ?? null,
              inBoard: !!a.closest('.board'), cls: a.className };`,
  );

const stored = async (projectId: string, title: string) =>
  (await invoke<{ title: string; boardColumn: string; doneAt: number | null; dueAt: number | null }[]>('tasks_list', { projectId })).find(
    (t) => t.title === title,
  );

const shot = (name: string) => saveShot(app.driver, name);

describe('the board by keys', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it('moves a card to "doing" and to "done" by keys alone, with the focus kept on it and its reward shown', async () => {
    const { driver } = app;
    const project = await invoke<{ project: { id: string } }>('project_create', { input: { name: 'Key board' } });
    const id = project.project.id;
    for (const title of ['Alpha', 'Beta', 'Gamma']) await invoke('task_create', { projectId: id, input: { title } });
    await restartWith({ language: 'vi', fontSize: '14', theme: 'dark', activeTab: 'projects' });
    await select('Key board');
    await driver.executeScript(`document.querySelector('.task-board .view-board').click()`);
    await eventually(() => driver.executeScript<number>(`return document.querySelectorAll('.board .card').length`), (n) => n === 3);

    const keys = await desktop(app);
    // from the board's view button: the import button, then the board as one stop
    await driver.executeScript(`document.querySelector('.task-board .view-board').focus()`);
    await keys.key('Tab', 'Tab');
    expect(await eventually(focus, (f) => f.card !== null)).toMatchObject({ card: 'Alpha', column: 'todo' });
    const description = await driver.executeScript<string>(
      `return document.getElementById(document.activeElement.getAttribute('aria-describedby')).textContent`,
    );
    expect(description).toBe(text('vi', 'task.cardKeys'));
    await keys.key('Down', 'Down');
    expect(await eventually(focus, (f) => f.card === 'Gamma')).toMatchObject({ card: 'Gamma', column: 'todo' });
    await keys.key('Home');
    expect(await eventually(focus, (f) => f.card === 'Alpha')).toMatchObject({ card: 'Alpha' });

    await keys.key('ctrl+Right');
    expect((await eventually(() => stored(id, 'Alpha'), (t) => t?.boardColumn === 'doing'))?.boardColumn).toBe('doing');
    expect(await eventually(focus, (f) => f.card === 'Alpha' && f.column === 'doing')).toMatchObject({ card: 'Alpha', column: 'doing' });
    const spoken = () => driver.executeScript<string>(`return document.querySelector('.task-board [role="status"]').textContent`);
    expect(await eventually(spoken, (s) => s !== '')).toBe(
      text('vi', 'task.cardMoved', { name: 'Alpha', column: text('vi', 'task.column.doing') }),
    );

    // the arrows go across the columns from the moved card: to the todo column and back
    await keys.key('Left');
    expect(await eventually(focus, (f) => f.column === 'todo')).toMatchObject({ card: 'Beta', column: 'todo' });
    await keys.key('Right');
    expect(await eventually(focus, (f) => f.column === 'doing')).toMatchObject({ card: 'Alpha' });

    const toasts = () => driver.executeScript<string[]>(`return [...document.querySelectorAll('.toast.success .message')].map((m) => m.textContent)`);
    const before = (await toasts()).length;
    await keys.key('ctrl+Right');
    const done = await eventually(() => stored(id, 'Alpha'), (t) => t?.boardColumn === 'done');
    expect(done?.doneAt).not.toBeNull();
    const shown = await eventually(toasts, (t) => t.length > before);
    expect(shown[shown.length - 1].startsWith(text('vi', 'common.points', { count: '+5' }))).toBe(true);
    expect(await eventually(focus, (f) => f.column === 'done')).toMatchObject({ card: 'Alpha', column: 'done' });
    expect(await eventually(spoken, (s) => s.includes(text('vi', 'task.column.done')))).toBe(
      text('vi', 'task.cardMoved', { name: 'Alpha', column: text('vi', 'task.column.done') }),
    );
    expect(await driver.executeScript<string | null>(`return document.querySelector('.task-board .count').textContent`)).toBe('1/3');

    // one Tab leaves the board: the cards' buttons are no stops of their own
    await keys.key('Tab');
    expect(await eventually(focus, (f) => !f.inBoard)).toMatchObject({ inBoard: false, cls: expect.stringContaining('add-title') });
    await keys.key('shift+Tab');
    expect(await eventually(focus, (f) => f.inBoard)).toMatchObject({ card: 'Alpha', column: 'done' });
  });
});

describe('a due date typed as it is read', () => {
  it('takes "12/01/2026" typed in English as 1 December 2026, and shows it so', async () => {
    const { driver } = app;
    const project = await invoke<{ project: { id: string } }>('project_create', { input: { name: 'Dated' } });
    const id = project.project.id;
    await restartWith({ language: 'en', fontSize: '14', theme: 'dark', activeTab: 'projects' });
    await select('Dated');
    await driver.executeScript(`document.getElementById('task-new-due').focus()`);
    const keys = await desktop(app);
    await keys.type('12/01/2026');
    await eventually(() => driver.executeScript<string>(`return document.getElementById('task-new-due').value`), (v) => v === '12/01/2026');
    await driver.executeScript(`document.querySelector('.add-form .add-title').focus()`);
    await keys.type('Launch');
    await keys.key('Return');
    const task = await eventually(() => stored(id, 'Launch'), (t) => t !== undefined);
    const day = await driver.executeScript<number[]>(`const d = new Date(arguments[0]); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]`, task?.dueAt);
    expect(day).toEqual([2026, 12, 1]);
    const badge = await eventually(
      () => driver.executeScript<string | null>(`return document.querySelector('.task-row .due')?.textContent.trim() ?? null`),
      (b) => b !== null,
    );
    expect(badge).toBe('12/01/2026');
    expect(await actOn(driver, By.id('task-new-due'), (el) => el.getAttribute('placeholder'))).toBe('mm/dd/yyyy');
  });
});

describe('how the board and the date field look', () => {
  beforeAll(async () => {
    const project = await invoke<{ project: { id: string } }>('project_create', { input: { name: 'Looks' } });
    const id = project.project.id;
    const due = new Date(2026, 10, 7, 12).getTime();
    const made = [];
    for (const title of ['スプライト · ภาพสไปรต์', 'ボスAI · ปัญญาของบอส', 'ステージ三 · ด่านที่สาม']) {
      made.push(await invoke<{ id: string }>('task_create', { projectId: id, input: { title, dueAt: due, recurrence: 'weekly' } }));
    }
    await invoke('task_set_column', { id: made[1].id, column: 'doing' });
  });

  const PLACEHOLDER: Record<string, string> = { ja: 'yyyy/mm/dd', th: 'dd/mm/yyyy', ko: 'yyyy. mm. dd.' };
  const DRAWN: Record<string, string> = { ja: '2026/11/07', th: '07/11/2569', ko: '2026. 11. 07.' };
  it.each([
    ...(['ja', 'th'] as const).flatMap((l) => (['light', 'dark'] as const).flatMap((t) => ['14', '28'].map((size) => [l, t, size] as const))),
    // the longest form of the eleven
    ['ko', 'dark', '14'] as const,
  ])('%s, %s theme, size %s: the date field fits its own form and the board shows a focused card whole', async (language, theme, fontSize) => {
    const { driver } = app;
    await restartWith({ language, fontSize, theme, activeTab: 'projects' });
    await select('Looks');
    // the placeholder and a whole date fit the text's room beside the field's buttons
    const date = await driver.executeScript<{ placeholder: string; fits: boolean; longest: number; room: number }>(
      `const i = document.getElementById('task-new-due'), st = getComputedStyle(i);
       const width = (text) => {
         const probe = document.createElement('span');
         for (const p of ['fontFamily', 'fontSize', 'fontWeight', 'fontVariantNumeric', 'letterSpacing']) probe.style[p] = st[p];
         probe.style.whiteSpace = 'pre';
         probe.style.position = 'absolute';
         probe.textContent = text;
         i.parentElement.append(probe);
         const w = probe.offsetWidth;
         probe.remove();
         return w;
       };
       const room = i.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
       const longest = Math.max(width(i.placeholder), width(i.placeholder.replace(/[dmy]/g, '0')));
       return { placeholder: i.placeholder, fits: longest <= room, longest, room };`,
    );
    expect(date, JSON.stringify(date)).toMatchObject({ placeholder: PLACEHOLDER[language], fits: true });
    await driver.executeScript(`document.querySelector('.add-form').scrollIntoView({ block: 'end' })`);
    await shot(`task-list-${language}-${theme}-${fontSize}`);
    await driver.executeScript(`document.querySelector('.task-board .view-board').click()`);
    await eventually(() => driver.executeScript<number>(`return document.querySelectorAll('.board .card').length`), (n) => n === 3);
    await driver.executeScript(`document.querySelector('.task-board .view-board').focus()`);
    const keys = await desktop(app);
    await keys.key('Tab', 'Tab', 'Right');
    expect(await eventually(focus, (f) => f.column === 'doing')).toMatchObject({ column: 'doing' });
    // the focused card lies whole in the board's view (which scrolls sideways when narrow), its
    // title and date inside it and not under the mouse's tools
    const card = () =>
      driver.executeScript<{ inView: boolean; inside: boolean; tools: string; date: string }>(
        `const a = document.activeElement, c = a.getBoundingClientRect(), b = a.closest('.board').getBoundingClientRect();
         const parts = [...a.querySelectorAll('.card-title, .card-meta span')].map((e) => e.getBoundingClientRect());
         return { inView: c.left >= b.left - 0.5 && c.right <= b.right + 0.5,
                  inside: parts.every((p) => p.left >= c.left - 0.5 && p.right <= c.right + 0.5 && p.bottom <= c.bottom + 0.5),
                  tools: getComputedStyle(a.querySelector('.card-tools')).opacity,
                  date: a.querySelector('.card-meta span:nth-child(2)').textContent };`,
      );
    expect(await eventually(card, (c) => c.inView)).toEqual({ inView: true, inside: true, tools: '0', date: DRAWN[language] });
    await shot(`board-${language}-${theme}-${fontSize}`);
  });
});
