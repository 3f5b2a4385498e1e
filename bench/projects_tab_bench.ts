// The Projects tab in the real window with 2,000 projects: time from a click on
// the tab to the first page's cards painted (as far as they fill the view), and from
// one search letter to the narrowed list painted, beside the projects_page command alone (through the same bridge).
// Each action starts, and the command is sent alone, once the page has settled (the Notes tab
// shown before the click has loaded, or the Projects tab before the letter).
// Every time is taken inside the page (performance.now); "painted" is the first
// task after the animation frame that follows the DOM change.
import { afterAll, beforeAll, it } from 'vitest';
import { startApp, type App } from '../ui/e2e/harness';
import { againstAim, paintHelpers, runInPage, summary as pageSummary } from './pageBench';

const PROJECTS = 2000;
const RUNS = Number(process.env.BENCH_RUNS ?? 15);
const WORDS = ['Dungeon', 'Puzzle', 'Orbit', 'Harvest', 'Blaze', 'Tower', 'Rogue', 'Pixel', 'Quest', 'Drift'];
const LETTER = 'z'; // in "Puzzle" and "Blaze" only: a fifth of the projects

let app: App;

beforeAll(async () => {
  app = await startApp();
  await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [count, words] = [arguments[0], arguments[1]];
     const call = (cmd, args) => window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args }));
     (async () => {
       for (let i = 0; i < count; i++) {
         await call('project_create', { input: { name: words[i % words.length] + ' ' + i, status: ['idea', 'active', 'paused'][i % 3] } });
       }
     })().then(() => done(), (e) => done(String(e)));`,
    PROJECTS,
    WORDS,
  );
});

afterAll(async () => {
  await app?.stop();
});

// Shared in-page helpers: wait for a DOM condition, then for the frame that paints it.
const HELPERS = paintHelpers({ attributes: true }) + `
  const cards = () => document.querySelectorAll('.project-card').length;
  // The drawn cards reach the bottom of the list's view.
  const fills = () => {
    const drawn = document.querySelectorAll('.project-card');
    if (drawn.length === 0) return false;
    const view = document.querySelector('.projects-view .scroll-list').getBoundingClientRect();
    return drawn[drawn.length - 1].getBoundingClientRect().bottom >= view.bottom;
  };
  // A reload keeps the old cards, the list marked busy until its answer (an older build showed a line).
  const loading = () => document.querySelector('.projects-view .scroll-list[aria-busy="true"], .projects-view .scroll-list .notice') !== null;
  const setSearch = (text) => {
    const input = document.querySelector('.topbar .search-box input');
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
`;

const inPage = <T>(body: string, ...args: unknown[]) => runInPage<T>(app.driver, HELPERS, body, ...args);

const summary = (label: string, values: number[]) => pageSummary(label, values, 44);

it('projects tab with 2,000 projects', async () => {
  const tab: number[] = [];
  const search: number[] = [];
  const tabDom: number[] = [];
  const idle: number[] = [];
  const searchDom: number[] = [];
  const pageCmd: number[] = [];
  const searchCmd: number[] = [];
  let narrowed = 0;

  for (let run = 0; run < RUNS; run++) {
    const t = await inPage<{ all: number; dom: number }>(`
      document.querySelector('[data-tab="notes"]').click();
      await until(() => document.querySelector('.projects-view') === null);
      await painted();
      await settled();
      const t0 = performance.now();
      document.querySelector('[data-tab="projects"]').click();
      await until(() => !loading() && fills());
      const dom = performance.now() - t0;
      await painted();
      return { all: performance.now() - t0, dom };`);
    tab.push(t.all);
    tabDom.push(t.dom);

    const s = await inPage<{ ms: number; dom: number; shown: number }>(
      `
      const letter = arguments[0];
      await settled();
      const t0 = performance.now();
      setSearch(letter);
      await until(() => !loading() && document.querySelector('.status-line').textContent.includes('“' + letter + '”') && fills());
      const dom = performance.now() - t0;
      await painted();
      const ms = performance.now() - t0;
      const shown = cards();
      setSearch('');
      await until(() => !loading() && !document.querySelector('.status-line').textContent.includes('“'));
      await painted();
      return { ms, dom, shown };`,
      LETTER,
    );
    search.push(s.ms);
    searchDom.push(s.dom);
    narrowed = s.shown;

    const c = await inPage<{ page: number; query: number }>(
      `
      const letter = arguments[0];
      await settled();
      let t0 = performance.now();
      await call('projects_page', { filter: { categoryId: null, uncategorizedOnly: false, status: null, query: null, includeArchived: false }, offset: 0, limit: 60 });
      const page = performance.now() - t0;
      t0 = performance.now();
      await call('projects_page', { filter: { categoryId: null, uncategorizedOnly: false, status: null, query: letter, includeArchived: false }, offset: 0, limit: 60 });
      return { page, query: performance.now() - t0 };`,
      LETTER,
    );
    pageCmd.push(c.page);
    searchCmd.push(c.query);

    // What waiting for a painted frame costs with nothing to draw: the floor of every "painted" figure.
    idle.push(await inPage<number>(`const t0 = performance.now(); await painted(); return performance.now() - t0;`));
  }

  const lines = [
    `projects tab bench: ${PROJECTS} projects, ${RUNS} runs, window 1180 x 760 under Xvfb`,
    summary('click Projects tab -> cards filling the view painted', tab),
    summary('  of which until they are in the DOM', tabDom),
    summary('projects_page (first page) alone', pageCmd),
    summary(`type "${LETTER}" -> narrowed list painted (${narrowed} cards)`, search),
    summary('  of which until the list is in the DOM', searchDom),
    summary(`projects_page (query "${LETTER}") alone`, searchCmd),
    summary('an idle frame (nothing changed) painted', idle),
    'each against its projects_page and an idle frame (aim: painted <= 2 x command + one frame):',
    againstAim('  Projects tab clicked -> painted', tab, pageCmd, idle, 36),
    againstAim(`  "${LETTER}" typed -> narrowed list painted`, search, searchCmd, idle, 36),
  ];
  console.log(lines.join('\n'));
});
