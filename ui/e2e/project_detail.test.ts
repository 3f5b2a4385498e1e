// The project detail panel, its task list and board, and the calendar dialog in
// the real window. The application runs in Asia/Ho_Chi_Minh so that a local day
// and its UTC day differ.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By, Key, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { TEXTS, type TextKey } from '../src/texts/table';
import { actOn, countOf, gone, inside, located, clickFresh, eventually, fresh, lastRead, hasClass, invokeFromPage, readText, setDialogAnswers, startApp, type App } from './harness';

let app: App;
let repo = '';
const vi = (key: TextKey, args: Record<string, string | number> = {}) =>
  TEXTS[key].vi.replace(/\{(\w+)\}/g, (_, name: string) => String(args[name]));

beforeAll(async () => {
  app = await startApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
  await located(app.driver, By.css('.projects-view'), 15_000, 'the Projects tab did not show');
});

afterAll(async () => {
  await app?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

// found anew for each act: the detail, its list and its board draw again as they load
const css = (driver: WebDriver, selector: string) => fresh(driver, By.css(selector));

async function ok(cmd: string, args: Record<string, unknown>) {
  const answer = await invokeFromPage(app.driver, cmd, args);
  if (!('ok' in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer)}`);
  return answer.ok as Record<string, unknown>;
}

/** Re-creates the Projects tab (through the Notes tab), so the list reloads, and selects the card named `name`. */
async function select(driver: WebDriver, name: string) {
  await css(driver, '[data-tab="notes"]').click();
  await gone(driver, By.css('.projects-view'));
  await css(driver, '[data-tab="projects"]').click();
  // the new tab's list may draw its cards again as its pages load: the card is found at the click
  await clickFresh(driver, By.xpath(`//*[${hasClass('project-card')}][.//*[${hasClass('card-title')}]//*[${hasClass('text')}][. = '${name}']]`));
  await eventually(
    () => driver.executeScript<string | null>(`return document.querySelector('.project-detail .name')?.textContent ?? null`),
    (n) => n === name,
  );
}

/** Closes the promotion dialog that a rank gained through the test's writes opens. */
async function closePromotion(driver: WebDriver) {
  await located(driver, By.css('[role="dialog"]'), 10_000, 'no promotion dialog');
  await clickFresh(driver, By.css('[role="dialog"] [aria-label="' + vi('common.close') + '"]'));
  await gone(driver, By.css('[role="dialog"]'));
}

/** Closes every toast: the rewards of the earlier writes pile up over the panel's right-hand buttons. */
async function clearToasts(driver: WebDriver) {
  await driver.executeScript(`document.querySelectorAll('.toast button').forEach((b) => b.click())`);
  await gone(driver, By.css('.toast'));
}

const detail = (driver: WebDriver) =>
  driver.executeScript<{ progress: string; done: boolean; complete: string }>(
    `const d = document.querySelector('.project-detail');
     return {
       progress: d.querySelector('[role="slider"]').getAttribute('aria-valuenow'),
       done: d.querySelector('.badge.done') !== null,
       complete: d.querySelector('.tools .complete').textContent.trim(),
     }`,
  );

const rows = (driver: WebDriver) =>
  driver.executeScript<{ title: string; done: boolean; checked: boolean }[]>(
    `return [...document.querySelectorAll('.task-row')].map((r) => ({
       title: r.querySelector('.task-title')?.textContent ?? '',
       done: r.classList.contains('done'),
       checked: r.querySelector('.check').classList.contains('checked'),
     }))`,
  );

const columnTitles = (driver: WebDriver, column: string) =>
  driver.executeScript<string[]>(
    `return [...document.querySelectorAll('.column[data-column="' + arguments[0] + '"] .card .card-title')].map((c) => c.textContent)`,
    column,
  );

/**
 * Drags a card onto a column: WebDriver's pointer actions first, then the X pointer through
 * xdotool; when neither starts a native drag in WebKitGTK, the page's own DragEvents carry a
 * DataTransfer. Answers the way that moved the card.
 */
async function dragCard(driver: WebDriver, title: string, column: string, landed?: () => Promise<boolean>): Promise<string> {
  // The board draws its cards again as they move: the card and the column are found at each step.
  const card = By.xpath(`(//*[${hasClass('card')}][(.//*[${hasClass('card-title')}])[1] = '${title}'])[1]`);
  const target = By.css(`.column[data-column="${column}"] .drop`);
  const findBoth = `const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('.card-title').textContent === arguments[0]);
     const target = document.querySelector('.column[data-column="' + arguments[1] + '"] .drop');`;
  // A long column draws only its cards near the view: the caller then says how to see the card arrived.
  const moved = landed
    ? () => lastRead(landed, (v) => v, 2500)
    : () => lastRead(() => columnTitles(driver, column), (t) => t.includes(title), 2500).then((t) => t.includes(title));

  // WebDriver moves to an element's middle, which a long column has below the window.
  const reachable = await driver.executeScript<boolean>(
    `${findBoth}
     const t = target.getBoundingClientRect(); return t.top + t.height / 2 < window.innerHeight`,
    title,
    column,
  );
  if (reachable) {
    await actOn(driver, target, (to) =>
      actOn(driver, card, (from) =>
        driver.actions({ async: true }).move({ origin: from }).press().move({ origin: to, duration: 300 }).release().perform(),
      ),
    );
    if (await moved()) return 'webdriver';
  }

  const box = await driver.executeScript<{ cx: number; cy: number; tx: number; ty: number }>(
    `${findBoth}
     // WebDriver's try may have scrolled toward the middle of a long column
     card.scrollIntoView({ block: 'nearest' });
     const c = card.getBoundingClientRect(), t = target.getBoundingClientRect();
     // the middle of the column's part in the window: a long column reaches far below it
     const top = Math.max(t.top, 0), bottom = Math.min(t.bottom, window.innerHeight);
     return { cx: c.x + c.width / 2, cy: c.y + c.height / 2, tx: t.x + t.width / 2, ty: (top + bottom) / 2 }`,
    title,
    column,
  );
  try {
    const env = { ...process.env, DISPLAY: app.display };
    const win = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Orvane'], { env }).toString().trim().split('\n')[0];
    const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', win], { env }).toString();
    const x0 = Number(/X=(\d+)/.exec(geometry)?.[1] ?? 0);
    const y0 = Number(/Y=(\d+)/.exec(geometry)?.[1] ?? 0);
    const at = (x: number, y: number) => ['mousemove', String(Math.round(x0 + x)), String(Math.round(y0 + y))];
    execFileSync('xdotool', [...at(box.cx, box.cy), 'mousedown', '1'], { env });
    for (let i = 1; i <= 10; i++) {
      execFileSync('xdotool', at(box.cx + ((box.tx - box.cx) * i) / 10, box.cy + ((box.ty - box.cy) * i) / 10), { env });
      await new Promise((r) => setTimeout(r, 40));
    }
    execFileSync('xdotool', ['mouseup', '1'], { env });
    if (await moved()) return 'xdotool';
  } catch (error) {
    console.warn(`xdotool drag failed: ${error}`);
  }

  await driver.executeScript(
    `${findBoth}
     const data = new DataTransfer();
     card.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: data }));
     target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
     target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
     card.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));`,
    title,
    column,
  );
  if (await moved()) return 'page DragEvents';
  throw new Error(`could not drag ${title} to ${column}`);
}

describe('the project detail', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it('completes a project and reopens it', async () => {
    const { driver } = app;
    await ok('project_create', { input: { name: 'Boss rush', priority: 1, progress: 45 } });
    await select(driver, 'Boss rush');
    expect(await detail(driver)).toEqual({ progress: '45', done: false, complete: vi('common.completed') });
    const marks = await driver.executeScript<string[]>(
      `return [...document.querySelectorAll('.mark .points')].map((p) => p.textContent)`,
    );
    expect(marks).toEqual(['+35', '+35', '+35', '+35', '+65']);

    await css(driver, '.project-detail .tools .complete').click();
    const completed = await eventually(() => detail(driver), (d) => d.done);
    expect(completed).toEqual({ progress: '100', done: true, complete: vi('project.reopen') });
    // +135 points lift a fresh season's rank: the promotion dialog covers the panel until closed
    await closePromotion(driver);

    await css(driver, '.project-detail .tools .complete').click();
    const reopened = await eventually(() => detail(driver), (d) => !d.done);
    expect(reopened).toEqual({ progress: '80', done: false, complete: vi('common.completed') });
    const stored = await ok('projects_list', { filter: {} });
    expect((stored as unknown as { name: string; progress: number; completedAt: number | null }[]).map((p) => [p.name, p.progress, p.completedAt])).toEqual([
      ['Boss rush', 80, null],
    ]);
  });

  it('sets the progress from the keyboard on the bar', async () => {
    const { driver } = app;
    // the detail draws again once a value is saved: the bar is found anew for each key
    const bar = By.css('.project-detail [role="slider"]');
    await actOn(driver, bar, (el) => el.sendKeys(Key.PAGE_DOWN));
    expect((await eventually(() => detail(driver), (d) => d.progress === '60')).progress).toBe('60');
    // Wait for the save to land before the next key: keys are ignored while a value is being saved.
    const [{ id }] = (await ok('projects_list', { filter: {} })) as unknown as { id: string }[];
    await eventually(() => ok('project_get', { id }), (p) => p.progress === 60);
    await actOn(driver, bar, (el) => el.sendKeys(Key.END));
    const after = await eventually(() => detail(driver), (d) => d.progress === '100');
    expect(after.progress).toBe('100');
    // back at 100 % the milestones lift the rank again
    await closePromotion(driver);
    const [stored] = (await ok('projects_list', { filter: {} })) as unknown as { progress: number }[];
    expect(stored.progress).toBe(100);
  });

  it('adds tasks, drags one from "todo" to "done" on the board, sees it done in the list, and deletes one', async () => {
    const { driver } = app;
    const add = By.css('.add-form .add-title');
    for (const title of ['Sprite sheet', 'Boss AI']) {
      await actOn(driver, add, (el) => el.sendKeys(title, Key.RETURN));
      await eventually(() => rows(driver), (r) => r.some((x) => x.title === title));
    }
    expect(await actOn(driver, add, (el) => el.getAttribute('value'))).toBe('');
    expect(await css(driver, '.task-board .count').getText()).toBe('0/2');

    await clearToasts(driver);
    await css(driver, '.task-board .view-board').click();
    expect(await columnTitles(driver, 'todo')).toEqual(['Sprite sheet', 'Boss AI']);
    const way = await dragCard(driver, 'Boss AI', 'done');
    console.log(`board drag driven by: ${way}`);
    expect(await columnTitles(driver, 'todo')).toEqual(['Sprite sheet']);
    expect(await columnTitles(driver, 'done')).toEqual(['Boss AI']);

    await clearToasts(driver);
    await css(driver, '.task-board .view-list').click();
    expect(await rows(driver)).toEqual([
      { title: 'Sprite sheet', done: false, checked: false },
      { title: 'Boss AI', done: true, checked: true },
    ]);
    expect(await css(driver, '.task-board .count').getText()).toBe('1/2');

    // the list draws its rows again as they change: the hover, the look and the press act on one row
    await actOn(driver, By.css('.task-row:first-child'), async (row) => {
      await driver.actions().move({ origin: row }).perform();
      const del = await inside(row, By.css('.delete'));
      await driver.wait(until.elementIsVisible(del), 3000);
      await del.click();
    });
    await located(driver, By.css('[role="dialog"]'), 5000);
    expect(await actOn(driver, By.css('[role="dialog"]'), (el) => el.getAttribute('textContent'))).toContain(
      vi('task.deleteQuestion', { name: 'Sprite sheet' }),
    );
    await clickFresh(driver, By.css('[role="dialog"] .btn-danger'));
    await eventually(() => rows(driver), (r) => r.length === 1);
    expect((await rows(driver)).map((r) => r.title)).toEqual(['Boss AI']);
  });

  it('imports a CSV file through the file dialog; a cancelled dialog sends nothing', async () => {
    const { driver } = app;
    const file = join(app.home, 'tasks.csv');
    // As a spreadsheet saves it: a byte-order mark, CRLF, a Vietnamese header.
    writeFileSync(file, '\ufeffCông việc,Hạn,Hoàn thành\r\nPolish,15/01/2024,\r\n"Ship, build",,x\r\n\r\n');
    setDialogAnswers(app, [null, file]);
    await clearToasts(driver);
    const toastsOf = (kind: string) =>
      driver.executeScript<string[]>(
        `return [...document.querySelectorAll('.toast.${kind} .message')].map((m) => m.textContent)`,
      );
    const before = (await toastsOf('success')).length;
    await css(driver, '.task-board .import').click();
    await eventually(() => readText(app.dialogAnswersFile), (t) => t === JSON.stringify([file]));
    expect((await rows(driver)).map((r) => r.title)).toEqual(['Boss AI']);
    await css(driver, '.task-board .import').click();
    const shown = await eventually(() => toastsOf('success'), (e) => e.length > before);
    expect(shown.slice(before)).toEqual([vi('task.importSuccess', { count: 2 })]);
    expect(await css(driver, '.task-board .import').isEnabled()).toBe(true);
    const imported = await eventually(() => rows(driver), (r) => r.length === 3);
    expect(imported).toEqual([
      { title: 'Polish', done: false, checked: false },
      { title: 'Boss AI', done: true, checked: true },
      { title: 'Ship, build', done: true, checked: true },
    ]);
    expect(await css(driver, '.task-board .count').getText()).toBe('2/3');
  });

  it('shows the git block of a real repository and opens its folder', async () => {
    const { driver } = app;
    repo = mkdtempSync(join(tmpdir(), 'orvane-e2e-repo-'));
    const git = (...args: string[]) =>
      execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.org', ...args], { cwd: repo });
    git('init', '-q', '-b', 'level-one');
    writeFileSync(join(repo, 'README.md'), 'hello\n');
    git('add', 'README.md');
    git('commit', '-q', '-m', 'First playable build');
    writeFileSync(join(repo, 'README.md'), 'hello again\n');
    writeFileSync(join(repo, 'new.txt'), 'x\n');

    const [project] = (await ok('projects_list', { filter: {} })) as unknown as { id: string; name: string }[];
    await ok('project_update', { id: project.id, input: { name: project.name, priority: 1, repoUrl: repo, storeUrl: 'javascript:alert(1)' } });
    await select(driver, 'Boss rush');
    const block = await eventually(
      () =>
        driver.executeScript<{ branch: string; dirty: string; changed: boolean; commit: string } | null>(
          `const g = document.querySelector('.project-detail .git');
           if (!g || !g.querySelector('.branch')) return null;
           return { branch: g.querySelector('.branch').textContent, dirty: g.querySelector('.dirty').textContent,
                    changed: g.querySelector('.dirty').classList.contains('changed'), commit: g.querySelector('.commit').textContent }`,
        ),
      (b) => b !== null,
    );
    expect(block).toEqual({ branch: 'level-one', dirty: vi('git.dirtyFiles', { count: 2 }), changed: true, commit: 'First playable build' });

    await css(driver, '.project-detail .links .repo').click();
    await eventually(() => readText(app.openedLog), (t) => t.includes('folder'));
    expect(readText(app.openedLog).trim()).toBe(`folder file://${repo}`);
    // The store field is no http(s) address: a toast, nothing opened.
    await css(driver, '.project-detail .links .store').click();
    await located(driver, By.xpath(`//*[contains(text(), "${vi('project.linkRefused')}")]`), 5000);
    expect(readText(app.openedLog).trim().split('\n')).toHaveLength(1);
  });
});

describe('a stored value the page cannot show', () => {
  it('shows a task whose due is 2^63 − 1 with no date, and the rest of the list', async () => {
    const { driver } = app;
    const project = (await ok('project_create', { input: { name: 'Far future' } })) as unknown as { project: { id: string } };
    const id = project.project.id;
    const odd = (await ok('task_create', { projectId: id, input: { title: 'Beyond time' } })) as unknown as { id: string };
    await ok('task_create', { projectId: id, input: { title: 'Plain task', dueAt: Date.UTC(2030, 0, 15, 5) } });
    // Written as another program (or an old import) left it: no command takes such a due.
    execFileSync('sqlite3', [join(app.dataDir, 'orvane.db'), `UPDATE tasks SET due_at = 9223372036854775807 WHERE id = '${odd.id}'`]);
    await select(driver, 'Far future');
    const shown = await eventually(() => rows(driver), (r) => r.length === 2);
    expect(shown.map((r) => r.title).sort()).toEqual(['Beyond time', 'Plain task']);
    const dates = await driver.executeScript<Record<string, string>>(
      `return Object.fromEntries([...document.querySelectorAll('.task-row')].map((r) => [r.querySelector('.task-title').textContent, r.textContent]))`,
    );
    expect(dates['Plain task']).toMatch(/2030|15/);
    expect(dates['Beyond time']).not.toMatch(/\d{4}|NaN|Invalid/);
    expect(app.logs()).not.toMatch(/date value is not finite/);
  });
});

describe('the calendar dialog', () => {
  it('shows a task on its local day and moves between months', async () => {
    const { driver } = app;
    const [project] = (await ok('projects_list', { filter: {} })) as unknown as { id: string }[];
    // 00:30 local on the 16th is still the 15th in UTC.
    const due = await driver.executeScript<number>(`const n = new Date(); return new Date(n.getFullYear(), n.getMonth(), 16, 0, 30).getTime()`);
    await ok('task_create', { projectId: project.id, input: { title: 'Night launch', dueAt: due } });
    const key = await driver.executeScript<string>(`const n = new Date(); return n.getFullYear() + '-' + (n.getMonth() + 1) + '-16'`);

    await css(driver, `.topbar button[aria-label="${vi('calendar.title')}"]`).click();
    await located(driver, By.css('.calendar .grid'), 5000);
    const cell = await eventually(
      () =>
        driver.executeScript<string[]>(
          `return [...document.querySelectorAll('.calendar .day[data-day="' + arguments[0] + '"] .item')].map((i) => i.textContent.trim())`,
          key,
        ),
      (items) => items.includes('Night launch'),
    );
    expect(cell).toContain('Night launch');
    expect(await countOf(driver, By.css('.calendar .day'))).toBe(42);
    expect(await countOf(driver, By.css('.calendar .day.today'))).toBe(1);
    const label = () => driver.executeScript<string>(`return document.querySelector('.calendar .month-label').textContent`);
    const thisMonth = await label();

    await css(driver, '.calendar .next').click();
    await eventually(label, (l) => l !== thisMonth);
    const nextMonth = await label();
    await gone(driver, By.css('.calendar .loading'));
    const shown = await driver.executeScript<string[]>(
      `return [...document.querySelectorAll('.calendar .day:not(.outside) .item')].map((i) => i.textContent.trim())`,
    );
    expect(shown).not.toContain('Night launch');
    await css(driver, '.calendar .prev').click();
    await css(driver, '.calendar .prev').click();
    await eventually(label, (l) => l !== thisMonth && l !== nextMonth);
    await css(driver, '.calendar .today-button').click();
    expect(await eventually(label, (l) => l === thisMonth)).toBe(thisMonth);
    await eventually(
      () => driver.executeScript<number>(`return document.querySelectorAll('.calendar .item').length`),
      (n) => n > 0,
    );
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, By.css('.calendar'));
  });
});

// The list and the board draw only the rows near the view; these check what the user
// must still get: the whole scroll height, every row in order, Tab past the drawn rows
// with real keys, the focus kept on a row scrolled away, and a drop on a long column.
describe('a long task list', () => {
  const COUNT = 300;
  const title = (i: number) => 'Long ' + String(i).padStart(3, '0');
  let projectId = '';
  const keys = (...args: string[]) =>
    execFileSync('xdotool', ['key', '--delay', '40', ...args], { env: { ...process.env, DISPLAY: app.display } });

  /** The drawn rows: their place in the list, title, and box in the scroller's view; the scroller's box. */
  const drawn = (driver: WebDriver, rowSelector: string) =>
    driver.executeScript<{ rows: { pos: number; size: number; title: string; top: number; bottom: number }[]; view: { top: number; bottom: number } }>(
      `const view = document.querySelector('.project-detail').getBoundingClientRect();
       return {
         rows: [...document.querySelectorAll(arguments[0])].map((r) => {
           const b = r.getBoundingClientRect();
           // a list row tells its place as a grid's row, a board card as a list item
           const grid = r.closest('[role=grid]');
           return { pos: Number(r.getAttribute(grid ? 'aria-rowindex' : 'aria-posinset')),
                    size: Number(grid ? grid.getAttribute('aria-rowcount') : r.getAttribute('aria-setsize')),
                    title: r.querySelector('.task-title, .card-title').textContent, top: b.top, bottom: b.bottom };
         }),
         view: { top: view.top, bottom: view.bottom },
       }`,
      rowSelector,
    );
  const scrollTo = (driver: WebDriver, where: 'top' | 'bottom' | number) =>
    driver.executeAsyncScript(
      `const [where, done] = arguments;
       const s = document.querySelector('.project-detail');
       s.scrollTop = where === 'top' ? 0 : where === 'bottom' ? s.scrollHeight : where;
       requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));`,
      where,
    );
  const focusedRow = (driver: WebDriver) =>
    driver.executeScript<{ pos: number; button: string; visible: boolean } | null>(
      `const a = document.activeElement, row = a?.closest('.task-row');
       if (!row) return null;
       const b = a.getBoundingClientRect(), v = document.querySelector('.project-detail').getBoundingClientRect();
       return { pos: Number(row.getAttribute('aria-rowindex')), button: a.classList[0], visible: b.top >= v.top && b.bottom <= v.bottom };`,
    );

  beforeAll(async () => {
    const created = (await ok('project_create', { input: { name: 'Long list' } })) as unknown as { project: { id: string } };
    projectId = created.project.id;
    const failed = await app.driver.executeAsyncScript<string | null>(
      `const [id, count, done] = arguments;
       const call = (cmd, args) => window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args })).then((r) => JSON.parse(r));
       (async () => {
         for (let i = 0; i < count; i++) {
           const t = await call('task_create', { projectId: id, input: { title: 'Long ' + String(i).padStart(3, '0') } });
           if (!t.ok) return JSON.stringify(t);
           // every other task from the 150th on waits in "doing": a long second column
           if (i >= 150 && i % 2 === 0) await call('task_set_column', { id: t.ok.id, column: 'doing' });
         }
         return null;
       })().then(done, (e) => done(String(e)));`,
      projectId,
      COUNT,
    );
    if (failed) throw new Error(`setting up: ${failed}`);
    await select(app.driver, 'Long list');
    await eventually(() => drawn(app.driver, '.task-row'), (d) => d.rows.length > 0);
  });

  it('draws the rows near the view only, keeps the height of all, and reaches the last row in order', async () => {
    const { driver } = app;
    const top = await drawn(driver, '.task-row');
    expect(top.rows.length).toBeLessThan(COUNT / 2);
    expect(top.rows[0]).toMatchObject({ pos: 1, size: COUNT, title: title(0) });

    // Scrolled through in steps, every row shows once, in order, with no hole between neighbours.
    const seen = new Map<number, string>();
    for (let step = 0; ; step++) {
      const d = await drawn(driver, '.task-row');
      const inView = d.rows.filter((r) => r.bottom > d.view.top && r.top < d.view.bottom);
      for (let i = 1; i < inView.length; i++) {
        expect(inView[i].pos).toBe(inView[i - 1].pos + 1);
        expect(inView[i].top - inView[i - 1].bottom).toBeCloseTo(4, 0);
      }
      for (const r of d.rows) seen.set(r.pos, r.title);
      const at = await driver.executeScript<{ end: boolean; top: number }>(
        `const s = document.querySelector('.project-detail'); return { end: s.scrollTop + s.clientHeight >= s.scrollHeight - 1, top: s.scrollTop }`,
      );
      if (at.end) break;
      await scrollTo(driver, at.top + 400);
      expect(step).toBeLessThan(200);
    }
    expect([...seen.keys()].sort((a, b) => a - b)).toEqual(Array.from({ length: COUNT }, (_, i) => i + 1));
    expect(seen.get(COUNT)).toBe(title(COUNT - 1));
    // At the bottom the last row sits just above the add form: the spacers held the right height.
    const end = await driver.executeScript<{ last: number; form: number }>(
      `const rows = document.querySelectorAll('.task-row');
       return { last: rows[rows.length - 1].getBoundingClientRect().bottom, form: document.querySelector('.add-form').getBoundingClientRect().top }`,
    );
    expect(end.form - end.last).toBeGreaterThan(0);
    expect(end.form - end.last).toBeLessThan(40);
    await scrollTo(driver, 'top');
  });

  it('the arrows walk past the drawn rows, and a focused row scrolled away keeps the focus and its neighbours', async () => {
    const { driver } = app;
    await scrollTo(driver, 'top');
    await driver.executeScript(`document.querySelector('.task-row .check').focus()`);
    expect(await focusedRow(driver)).toMatchObject({ pos: 1, button: 'check' });
    // The list is one Tab stop: 40 presses of Down go 40 rows down, beyond what was drawn at first.
    const before = await drawn(driver, '.task-row');
    expect(Math.max(...before.rows.map((r) => r.pos))).toBeLessThan(41);
    keys('--repeat', '40', 'Down');
    // the focused button is scrolled into view, maybe a frame after it got the focus
    const down = await eventually(() => focusedRow(driver), (f) => f?.pos === 41 && f.visible, 10_000);
    expect(down).toMatchObject({ pos: 41, button: 'check', visible: true });

    await scrollTo(driver, 'top');
    expect(await focusedRow(driver)).toMatchObject({ pos: 41, button: 'check', visible: false });
    keys('Up', 'Right', 'Right');
    const back = await eventually(() => focusedRow(driver), (f) => f?.pos === 40 && f.visible && f.button === 'btn-icon', 10_000);
    expect(back).toMatchObject({ pos: 40, button: 'btn-icon', visible: true });
    expect(await driver.executeScript<boolean>(`return document.activeElement.classList.contains('delete')`)).toBe(true);
    // End reaches the last row, drawn only for it; Tab then leaves the list in one step
    keys('End');
    expect(await eventually(() => focusedRow(driver), (f) => f?.pos === COUNT && f.visible, 10_000)).toMatchObject({ pos: COUNT });
    keys('Tab');
    expect(await eventually(() => focusedRow(driver), (f) => f === null, 10_000)).toBeNull();
    await driver.executeScript(`document.activeElement.blur()`);
    await scrollTo(driver, 'top');
  });

  it('drops a card on a column of many cards, and the column counts and scrolls to it', async () => {
    const { driver } = app;
    await clearToasts(driver);
    await css(driver, '.task-board .view-board').click();
    const count = (column: string) =>
      driver.executeScript<number>(`return Number(document.querySelector('.column[data-column="' + arguments[0] + '"] .column-count').textContent)`, column);
    await eventually(() => count('doing'), (n) => n === 75);
    expect(await count('todo')).toBe(225);
    const cards = await drawn(driver, '.column[data-column="todo"] .card');
    expect(cards.rows.length).toBeLessThan(100);
    expect(cards.rows[0]).toMatchObject({ pos: 1, size: 225, title: title(0) });

    const way = await dragCard(driver, title(0), 'doing', async () => (await count('doing')) === 76);
    console.log(`long column drag driven by: ${way}`);
    expect([await count('todo'), await count('doing')]).toEqual([224, 76]);
    const tasks = (await ok('tasks_list', { projectId })) as unknown as { title: string; boardColumn: string }[];
    expect(tasks.find((t) => t.title === title(0))?.boardColumn).toBe('doing');
    // Scrolled to the end, the long column shows its cards in order up to its last.
    await scrollTo(driver, 'bottom');
    const end = await eventually(() => drawn(driver, '.column[data-column="todo"] .card'), (d) => d.rows.some((r) => r.pos === 224));
    expect(end.rows.map((r) => r.pos)).toEqual(end.rows.map((_, i) => end.rows[0].pos + i));
    expect(end.rows[end.rows.length - 1].title).toBe(title(COUNT - 1));
    await scrollTo(driver, 'top');
    await css(driver, '.task-board .view-list').click();
  });

  it('keeps the scroll and the rows above in place when a task in view is done and the list reloads', async () => {
    const { driver } = app;
    await scrollTo(driver, 3000);
    const scrollTop = () => driver.executeScript<number>(`return document.querySelector('.project-detail').scrollTop`);
    const before = await drawn(driver, '.task-row');
    const [anchor, target] = before.rows.filter((r) => r.top >= before.view.top && r.bottom <= before.view.bottom);
    const at = await scrollTop();
    expect(at).toBeGreaterThan(0);
    await driver.executeScript(
      `[...document.querySelectorAll('.task-row')].find((r) => r.querySelector('.task-title')?.textContent === arguments[0]).querySelector('.check').click()`,
      target.title,
    );
    const done = await eventually(
      async () => ((await ok('tasks_list', { projectId })) as unknown as { title: string; doneAt: number | null }[]).find((t) => t.title === target.title),
      (t) => t?.doneAt != null,
    );
    expect(done?.doneAt).not.toBeNull();
    // the list has reloaded once the count shows the done task
    await eventually(() => css(driver, '.task-board .count').getText(), (t) => t.startsWith('1/'));
    // a rank reached through the points opens its dialog over the panel
    await driver.executeScript(`document.querySelectorAll('[role=dialog] [aria-label="${vi('common.close')}"]').forEach((b) => b.click())`);
    const after = await drawn(driver, '.task-row');
    const same = after.rows.find((r) => r.title === anchor.title);
    expect(await scrollTop()).toBe(at);
    expect(Math.abs((same?.top ?? 0) - anchor.top)).toBeLessThan(1);
  });

  it('reports no interface error while the long list and its board are measured and scrolled', async () => {
    const { driver } = app;
    // a list whose rows differ in height: the window's estimates are off until it measures them
    const mixed = (await ok('project_create', { input: { name: 'Mixed rows' } })) as unknown as { project: { id: string } };
    await driver.executeAsyncScript(
      `const [id, done] = arguments;
       const call = (cmd, args) => window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args }));
       (async () => {
         for (let i = 0; i < 150; i++)
           await call('task_create', { projectId: id, input: { title: 'Mixed ' + i + (i % 7 === 0 ? ' một tiêu đề dài xuống dòng'.repeat(4) : '') } });
       })().then(() => done(), () => done());`,
      mixed.project.id,
    );
    // each switch draws and measures a fresh window of rows
    for (let round = 0; round < 3; round++) {
      for (const name of ['Mixed rows', 'Long list']) {
        await select(driver, name);
        await clearToasts(driver);
        await driver.executeScript(`document.querySelector('.task-board .view-board')?.click()`);
        await located(driver, By.css('.task-board .column'));
        await scrollTo(driver, 2000);
        await driver.executeScript(`document.querySelector('.task-board .view-list')?.click()`);
        await scrollTo(driver, 'bottom');
      }
    }
    let log = '';
    try {
      log = readText(join(app.dataDir, 'frontend-error.log'));
    } catch {
      // no file: nothing was reported
    }
    expect(log).toBe('');
  });
});
