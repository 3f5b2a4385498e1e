// The Projects tab in the real window: the category sidebar, the project form,
// edit and duplicate, paging, the top bar's search and deleting a category.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By, Key, until, type WebDriver } from 'selenium-webdriver';
import { TEXTS, type TextKey } from '../src/texts/table';
import { actOn, countOf, gone, inside, located, clickFresh, eventually, fresh, hasClass, invokeFromPage, startApp, type App, type FreshElement } from './harness';

let app: App;
const vi = (key: TextKey, args: Record<string, string | number> = {}) =>
  TEXTS[key].vi.replace(/\{(\w+)\}/g, (_, name: string) => String(args[name]));

beforeAll(async () => {
  app = await startApp();
  await located(app.driver, By.css('.projects-view'), 15_000, 'the Projects tab did not show');
});

afterAll(async () => {
  await app?.stop();
});

// found anew for each act: the lists, the sidebar and the dialogs draw again as they load
const css = (driver: WebDriver, selector: string) => fresh(driver, By.css(selector));

/** Every card's name in order: the list draws only the cards near its view, so this scrolls it through. */
const cardNames = (driver: WebDriver) =>
  driver.executeAsyncScript<string[]>(
    `const done = arguments[arguments.length - 1];
     const list = document.querySelector('.projects-view .scroll-list');
     const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     (async () => {
       const seen = new Map();
       const start = list.scrollTop;
       for (let top = 0; ; top += list.clientHeight / 2) {
         list.scrollTop = top;
         await frame();
         for (const row of list.querySelectorAll('.card-row'))
           seen.set(Number(row.getAttribute('aria-rowindex')), row.querySelector('.card-title .text').textContent);
         if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break;
       }
       list.scrollTop = start;
       await frame();
       return [...seen.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);
     })().then(done, (e) => done(['error: ' + e]));`,
  );

const view = (driver: WebDriver) =>
  driver.executeScript<{ status: string; selected: string | null; detail: string | null; loadMore: string | null; loading: boolean }>(
    `return {
      status: document.querySelector('.status-line')?.textContent.trim() ?? '',
      selected: document.querySelector('.project-card.selected .card-title .text')?.textContent ?? null,
      detail: document.querySelector('.project-detail .name')?.textContent ?? null,
      loadMore: document.querySelector('.load-more')?.textContent.trim() ?? null,
      loading: document.querySelector('.scroll-list[aria-busy="true"]') !== null,
    }`,
  );

async function settled(driver: WebDriver, accept: (v: Awaited<ReturnType<typeof view>>) => boolean) {
  return eventually(() => view(driver), (v) => !v.loading && accept(v));
}

const textOf = (el: { getAttribute(name: string): Promise<string | null> }) => el.getAttribute('textContent');

/** Chooses an entry of a select as the user does (the page listens for "change"). */
async function choose(driver: WebDriver, selector: string, value: string) {
  await driver.executeScript(
    `const s = document.querySelector(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true }));`,
    selector,
    value,
  );
}

/** Waits for a dialog's element `selector` once the dialog has placed its first focus (which would steal typed keys). */
async function dialogField(driver: WebDriver, selector: string): Promise<FreshElement> {
  await located(driver, By.css(selector), 5000);
  await eventually(
    () => driver.executeScript<boolean>(`return document.activeElement?.closest('[role="dialog"]') != null`),
    (inside) => inside,
    5000,
  );
  return css(driver, selector);
}

async function typeInto(field: FreshElement, text: string) {
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await field.sendKeys(text);
}

/** The sidebar's row of the category `name` (and its part `part`, a class name). */
const sidebarRow = (name: string, part?: string) =>
  By.xpath(
    `//*[${hasClass('category-sidebar')}]//*[${hasClass('row')}][.//*[${hasClass('name')}][. = '${name}']]` +
      (part ? `//*[${hasClass(part)}]` : ''),
  );

const sidebarHas = (driver: WebDriver, name: string) => countOf(driver, sidebarRow(name)).then((rows) => rows > 0);

async function ok(cmd: string, args: Record<string, unknown>) {
  const answer = await invokeFromPage(app.driver, cmd, args);
  if (!('ok' in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer)}`);
  return answer.ok as Record<string, unknown>;
}

describe('the Projects tab', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it('lays out the sidebar, the list and the detail, with no project yet', async () => {
    const { driver } = app;
    await settled(driver, (v) => v.status === vi('common.showing', { shown: 0, total: 0 }));
    expect(await css(driver, '.list-pane .empty-state').getText()).toContain(vi('project.empty'));
    expect(await css(driver, '.detail-pane .empty-state').getText()).toBe(vi('project.selectHint'));
    const widths = await driver.executeScript<number[]>(
      `return ['.category-sidebar', '.list-pane'].map((s) => document.querySelector(s).getBoundingClientRect().width)`,
    );
    // 26 % of 1180 px lies inside 268..356.
    expect(widths[0]).toBe(208);
    expect(widths[1]).toBeCloseTo(1180 * 0.26, 0);
  });

  it('creates a category and a project through the forms and shows its card selected', async () => {
    const { driver } = app;
    await css(driver, `.category-sidebar button[aria-label="${vi('category.add')}"]`).click();
    await typeInto(await dialogField(driver, '#category-name'), '  Game 2D  ');
    await css(driver, '.swatches .swatch:nth-child(3)').click();
    await css(driver, 'button[form="category-form"]').click();
    await eventually(() => sidebarHas(driver, 'Game 2D'), (present) => present);
    await clickFresh(driver, sidebarRow('Game 2D', 'item'));
    await settled(driver, (v) => v.status === vi('common.showing', { shown: 0, total: 0 }));

    await css(driver, '.new-project').click();
    const name = await dialogField(driver, '#p-name');
    expect(await css(driver, '#p-cat').getAttribute('value')).not.toBe('');
    await name.sendKeys('  Pixel dungeon ', Key.RETURN);
    // The detail pane follows the list by a frame or two when nothing was shown before.
    const after = await settled(driver, (v) => v.selected !== null && v.detail !== null);
    expect(after).toMatchObject({ selected: 'Pixel dungeon', detail: 'Pixel dungeon' });
    expect(await countOf(driver, By.id('project-form'))).toBe(0);
    const card = await driver.executeScript<{ dot: string; badge: string }>(
      `const c = document.querySelector('.project-card');
       return { dot: getComputedStyle(c.querySelector('.dot')).backgroundColor, badge: c.querySelector('.badge').textContent }`,
    );
    expect(card).toEqual({ dot: 'rgb(53, 196, 143)', badge: vi('project.status.idea') });
    expect(await actOn(driver, sidebarRow('Game 2D', 'count'), (el) => el.getAttribute('textContent'))).toBe('1');
  });

  it('edits the project without moving a progress off the 5-step grid', async () => {
    const { driver } = app;
    const [project] = (await ok('projects_list', { filter: {} })) as unknown as { id: string; progress: number }[];
    await ok('project_set_progress', { id: project.id, progress: 33 });
    // Back to "all": the list reloads with the new progress.
    await css(driver, '.category-sidebar [data-category="all"]').click();
    await settled(driver, (v) => v.selected === 'Pixel dungeon');

    await css(driver, `.project-detail .tools button[title="${vi('common.edit')}"]`).click();
    const name = await dialogField(driver, '#p-name');
    expect(await textOf(css(driver, 'label[for="p-progress"]'))).toContain('33%');
    await typeInto(name, 'Pixel dungeon DX');
    await choose(driver, '#p-status', 'active');
    await css(driver, 'button[form="project-form"]').click();
    await settled(driver, (v) => v.selected === 'Pixel dungeon DX');
    const stored = (await ok('project_get', { id: project.id })) as { progress: number; status: string };
    expect([stored.progress, stored.status]).toEqual([33, 'active']);
  });

  it('duplicates the project, clears the status filter and selects the copy', async () => {
    const { driver } = app;
    await choose(driver, '.status-select', 'active');
    await settled(driver, (v) => v.status === vi('common.showing', { shown: 1, total: 1 }));
    await css(driver, `.project-detail .tools button[title="${vi('project.duplicate')}"]`).click();
    const field = await dialogField(driver, '#duplicate-project-name');
    expect(await field.getAttribute('value')).toBe('Pixel dungeon DX (bản sao)');
    await field.sendKeys(Key.RETURN);
    // the selection moved by a reload: the detail pane follows a frame or two after the list
    const after = await settled(driver, (v) => v.selected === 'Pixel dungeon DX (bản sao)' && v.detail === v.selected);
    expect(after.detail).toBe('Pixel dungeon DX (bản sao)');
    expect(await css(driver, '.status-select').getAttribute('value')).toBe('');
    expect((await cardNames(driver)).sort()).toEqual(['Pixel dungeon DX', 'Pixel dungeon DX (bản sao)']);
  });

  it('pages 130 projects as 60, 120 and 130 and narrows them with the top bar search', async () => {
    const { driver } = app;
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (async () => {
        for (let i = 0; i < 130; i++) {
          const name = 'Bulk ' + String(i).padStart(3, '0');
          await window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: 'project_create', args: { input: { name } } }));
        }
      })().then(() => done(), (e) => done(String(e)));`);
    const search = css(driver, '.topbar .search-box input');
    await search.sendKeys('bulk');
    let v = await settled(driver, (s) => s.status === vi('project.filtering', { query: 'bulk', count: 130 }));
    const counts = [(await cardNames(driver)).length];
    expect(v.loadMore).toBe(vi('common.loadMore'));
    for (let round = 0; round < 2; round++) {
      await css(driver, '.load-more').click();
      const want = counts[counts.length - 1] + 60 > 130 ? 130 : counts[counts.length - 1] + 60;
      await eventually(() => cardNames(driver), (names) => names.length === want);
      counts.push((await cardNames(driver)).length);
    }
    expect(counts).toEqual([60, 120, 130]);
    v = await view(driver);
    expect(v.loadMore).toBeNull();
    expect(new Set(await cardNames(driver)).size).toBe(130);

    await search.sendKeys(' 12');
    await settled(driver, (s) => s.status === vi('project.filtering', { query: 'bulk 12', count: 10 }));
    expect((await cardNames(driver)).sort()).toEqual(Array.from({ length: 10 }, (_, i) => `Bulk 12${i}`));
    await search.sendKeys('zz');
    await settled(driver, (s) => s.status === vi('project.filtering', { query: 'bulk 12zz', count: 0 }));
    expect(await css(driver, '.list-pane .empty-state').getText()).toContain(vi('project.noMatch', { query: 'bulk 12zz' }));
    expect((await view(driver)).detail).toBeNull();
    await search.sendKeys(Key.ESCAPE);
    await settled(driver, (s) => s.status === vi('common.showing', { shown: 60, total: 132 }));
  });

  it('deletes a category after the confirmation and shows its projects under Uncategorised', async () => {
    const { driver } = app;
    await clickFresh(driver, sidebarRow('Game 2D', 'item'));
    await settled(driver, (v) => v.status === vi('common.showing', { shown: 2, total: 2 }));
    // the sidebar draws its rows again as the counts load: the hover and the press act on one row
    await actOn(driver, sidebarRow('Game 2D'), async (row) => {
      await driver.actions().move({ origin: row }).perform();
      const del = await inside(row, By.css('.action.delete'));
      await driver.wait(until.elementIsVisible(del), 3000);
      await del.click();
    });
    await located(driver, By.css('[role="dialog"]'), 5000);
    expect(await textOf(css(driver, '[role="dialog"]'))).toContain(vi('category.deleteDetail', { count: 2 }));
    await css(driver, '[role="dialog"] .btn-danger').click();
    await eventually(() => sidebarHas(driver, 'Game 2D'), (present) => !present);
    // The deleted category was selected: the selection went back to "all".
    expect(await css(driver, '.category-sidebar [data-category="all"]').getAttribute('aria-pressed')).toBe('true');
    await css(driver, '.category-sidebar [data-category="none"]').click();
    await settled(driver, (v) => v.status === vi('common.showing', { shown: 60, total: 132 }));
    const names = await cardNames(driver);
    expect(names).toContain('Pixel dungeon DX');
    expect(names).toContain('Pixel dungeon DX (bản sao)');
    expect(await css(driver, '.category-sidebar [data-category="none"] .count').getText()).toBe('132');
    expect(await css(driver, '.category-sidebar [data-category="all"] .count').getText()).toBe('132');
  });

  it('opens the trash from the sidebar and the project form with Ctrl+P from the Notes tab', async () => {
    const { driver } = app;
    await css(driver, '.category-sidebar .foot button').click();
    await located(driver, By.css('[role="dialog"]'), 5000);
    // Loaded: its list, or the line that says it is empty (what the earlier cases deleted may be in it).
    expect(await eventually(() => textOf(css(driver, '[role="dialog"]')), (t) => t !== null && !t.includes(vi('common.loading')))).toContain(vi('nav.trash'));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, By.css('[role="dialog"]'));
    await css(driver, '[data-tab="notes"]').click();
    await gone(driver, By.css('.projects-view'));
    await driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
    await located(driver, By.id('project-form'), 5000);
    expect(await countOf(driver, By.css('.projects-view'))).toBe(1);
    await css(driver, '[role="dialog"] .footer .btn').click();
    await gone(driver, By.id('project-form'));
  });
});
