// The project detail in the real window: switching to a project with 500 tasks
// until its list is painted, then the board, beside tasks_list alone (through the
// same bridge): until the rows fill the view, and until the whole list is in place
// (every row drawn, or the drawn ones and the spacer that stands in for the rest);
// and one card moved to another column until that column is repainted. Times are taken inside the page (performance.now); "painted" is the
// first task after the animation frame that follows the DOM change. The move is
// dispatched as the page's own DragEvents (a native drag needs the X pointer,
// whose own delays would swamp the figure).
import { afterAll, beforeAll, it } from 'vitest';
import { eventually, startApp, type App } from '../ui/e2e/harness';
import { againstAim, paintHelpers, runInPage, summary as pageSummary } from './pageBench';

const TASKS = 500;
const RUNS = Number(process.env.BENCH_RUNS ?? 15);

let app: App;
let bigId = '';

beforeAll(async () => {
  app = await startApp();
  await eventually(() => app.driver.executeScript<boolean>(`return document.querySelector('.projects-view') !== null`), (v) => v, 20_000);
  bigId = await app.driver.executeAsyncScript<string>(
    `const done = arguments[arguments.length - 1];
     const count = arguments[0];
     const call = (cmd, args) => window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args })).then((r) => JSON.parse(r).ok);
     (async () => {
       await call('project_create', { input: { name: 'A small project' } }).then((p) => call('task_create', { projectId: p.project.id, input: { title: 'One task' } }));
       const big = (await call('project_create', { input: { name: 'B big project' } })).project;
       for (let i = 0; i < count; i++) {
         await call('task_create', { projectId: big.id, input: { title: 'Task ' + i, dueAt: i % 3 === 0 ? Date.now() + i * 3600000 : null, recurrence: i % 10 === 0 ? 'weekly' : null } });
       }
       return big.id;
     })().then(done, (e) => done(String(e)));`,
    TASKS,
  );
  if (!/^[0-9a-f-]{36}$/.test(bigId)) throw new Error(`setting up: ${bigId}`);
  // Re-create the tab so that the list holds both projects.
  const reloaded = await inPage<string[] | { error: string }>(`
    document.querySelector('[data-tab="notes"]').click();
    await until(() => document.querySelector('.projects-view') === null);
    document.querySelector('[data-tab="projects"]').click();
    await until(() => document.querySelectorAll('.project-card').length === 2);
    return [...document.querySelectorAll('.project-card .card-title .text')].map((e) => e.textContent);`);
  if (!Array.isArray(reloaded)) throw new Error(`reloading the tab: ${JSON.stringify(reloaded)}`);
});

afterAll(async () => {
  await app?.stop();
});

const HELPERS = paintHelpers({ attributes: true }) + `
  const card = (name) => [...document.querySelectorAll('.project-card')].find((c) => c.querySelector('.card-title .text').textContent === name);
  const shown = () => document.querySelector('.project-detail .name')?.textContent;
  const rows = () => document.querySelectorAll('.task-row').length;
  const column = (c) => '.column[data-column="' + c + '"]';
  const countIn = (c) => Number(document.querySelector(column(c) + ' .column-count')?.textContent ?? -1);
  // The drawn rows reach the bottom of the view (or every row is drawn).
  const fills = (rowSelector, total) => {
    const drawn = document.querySelectorAll(rowSelector);
    if (drawn.length === total) return true;
    if (drawn.length === 0) return false;
    const view = document.querySelector('.project-detail').getBoundingClientRect();
    return drawn[drawn.length - 1].getBoundingClientRect().bottom >= view.bottom;
  };
  // Every row is drawn, or a spacer after the drawn ones stands in for the rest.
  const whole = (listSelector, rowSelector, total) =>
    document.querySelectorAll(listSelector + ' ' + rowSelector).length === total ||
    document.querySelector(listSelector)?.lastElementChild?.classList.contains('gap') === true;
  const board = ['todo', 'doing', 'done'];
`;

const inPage = <T>(body: string, ...args: unknown[]) => runInPage<T>(app.driver, HELPERS, body, ...args);

const summary = (label: string, values: number[]) => pageSummary(label, values, 50);

it(`project detail with ${TASKS} tasks`, async () => {
  const first: number[] = [];
  const list: number[] = [];
  const listDom: number[] = [];
  const boardFirst: number[] = [];
  const board: number[] = [];
  const switchToBoard: number[] = [];
  const tasksCmd: number[] = [];
  const move: number[] = [];
  const moveDom: number[] = [];
  const idle: number[] = [];

  for (let run = 0; run < RUNS; run++) {
    const s = await inPage<{ first: number; list: number; dom: number; boardFirst: number; board: number; total: number; cmd: number; error?: string }>(
      `
      const total = arguments[0];
      card('A small project').click();
      await until(() => shown() === 'A small project' && rows() === 1);
      await painted();
      // The command alone, while the page shows a small list, 300 ms after the switch: as long as the
      // engine repaints (once its own scrollbars faded for seconds) every round trip waits.
      await settled();
      const c0 = performance.now();
      await call('tasks_list', { projectId: arguments[1] });
      const cmd = performance.now() - c0;
      await painted();
      const t0 = performance.now();
      card('B big project').click();
      await until(() => shown() === 'B big project' && fills('.task-row', total));
      // The whole list may be in place in the frame that fills the view: then both are painted at once.
      let wholeNow = whole('.task-list', '.task-row', total);
      let dom = performance.now() - t0;
      await painted();
      const first = performance.now() - t0;
      if (!wholeNow) {
        await until(() => whole('.task-list', '.task-row', total));
        dom = performance.now() - t0;
        await painted();
      }
      const list = performance.now() - t0;
      const t1 = performance.now();
      document.querySelector('.task-board .view-board').click();
      await until(() => board.every((c) => countIn(c) >= 0) && board.every((c) => fills(column(c) + ' .card', countIn(c))));
      const boardWhole = () => board.every((c) => whole(column(c) + ' .drop', '.card', countIn(c)));
      wholeNow = boardWhole();
      await painted();
      const boardFirst = performance.now() - t1;
      if (!wholeNow) {
        await until(boardWhole);
        await painted();
      }
      const now = performance.now();
      return { first, list, dom, boardFirst, board: now - t1, total: now - t0, cmd };`,
      TASKS,
      bigId,
    );
    if (s.error) throw new Error(s.error);
    first.push(s.first);
    list.push(s.list);
    listDom.push(s.dom);
    boardFirst.push(s.boardFirst);
    board.push(s.board);
    switchToBoard.push(s.total);

    tasksCmd.push(s.cmd);

    // One card from "todo" to "doing" (or back on odd runs), until the target column holds it, painted.
    const m = await inPage<{ ms: number; dom: number; error?: string }>(
      `
      const [from, to] = arguments[0] % 2 === 0 ? ['todo', 'doing'] : ['doing', 'todo'];
      const before = countIn(to);
      const moved = document.querySelector('.column[data-column="' + from + '"] .card');
      const target = document.querySelector('.column[data-column="' + to + '"] .drop');
      const data = new DataTransfer();
      const t0 = performance.now();
      moved.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: data }));
      target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
      target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
      moved.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
      // The column counts it (a long column may draw the card itself only when scrolled to).
      await until(() => countIn(to) === before + 1);
      const dom = performance.now() - t0;
      await painted();
      return { ms: performance.now() - t0, dom };`,
      run,
    );
    if (m.error) throw new Error(m.error);
    move.push(m.ms);
    moveDom.push(m.dom);

    idle.push(await inPage<number>(`const t0 = performance.now(); await painted(); return performance.now() - t0;`));
  }

  const aim = (label: string, values: number[], actions = 1) => againstAim(label, values, tasksCmd, idle, 40, actions);
  console.log(
    [
      `project detail bench: ${TASKS} tasks, ${RUNS} runs, window 1180 x 760 under Xvfb`,
      summary('select the project -> rows filling the view painted', first),
      summary(`select the project -> whole list (${TASKS}) painted`, list),
      summary('  of which until the whole list is in the DOM', listDom),
      summary('then press Kanban -> cards filling the view painted', boardFirst),
      summary(`then press Kanban -> whole board (${TASKS}) painted`, board),
      summary('project selected -> board painted (select, Kanban)', switchToBoard),
      summary('tasks_list alone', tasksCmd),
      summary('drop a card on another column -> column painted', move),
      summary('  of which until the card is in the column (DOM)', moveDom),
      summary('an idle frame (nothing changed) painted', idle),
      'each against tasks_list and an idle frame (aim: painted <= 2 x command + one frame, per action):',
      aim('  list, view filled', first),
      aim('  list, whole', list),
      aim('  board after Kanban, view filled', boardFirst),
      aim('  board after Kanban, whole', board),
      aim('  selected, then Kanban (2 actions)', switchToBoard, 2),
      aim('  card dropped -> column painted', move),
    ].join('\n'),
  );
});
