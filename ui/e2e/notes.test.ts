// The Notes tab and the note editor in the real application: saving and
// finding a note after a restart, a pin from the list while typing, two
// windows on one note, a draft that outlives the program, and the delete of
// the first note of the list.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { located, countOf, actOn, clickFresh, appRunning, closeButton, desktop, editorText, eventually, holdCommand, invokeFromPage, invokeOk, startApp, type App } from './harness';

const home = mkdtempSync(join(tmpdir(), 'orvane-e2e-notes-'));
let app: App | undefined;
let main = '';
let noteId = '';

async function launch(): Promise<App> {
  app = await startApp({ home });
  main = await app.driver.getWindowHandle();
  await openNotesTab(app.driver);
  return app;
}

async function openNotesTab(driver: WebDriver): Promise<void> {
  await located(driver, By.css('[data-tab=notes]'), 15_000, 'no Notes tab');
  await clickFresh(driver, By.css('[data-tab=notes]'));
  await located(driver, By.css('[data-view=notes]'), 10_000, 'the Notes tab did not show');
}

/** Sets an input or text area as typing would (non-ASCII text cannot go through native keys here). */
async function setField(driver: WebDriver, selector: string, value: string): Promise<void> {
  await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     el.focus();
     el.value = arguments[1];
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    selector,
    value,
  );
}

/**
 * Replaces the whole body as a user does: a click in the editor, Ctrl+A, the text typed. The keys
 * come from the desktop (any script), or from WebDriver into the window it drives (plain letters),
 * where a second window leaves the desktop's focus unknown.
 */
async function typeBody(driver: WebDriver, value: string, keys: 'desktop' | 'webdriver' = 'desktop'): Promise<void> {
  const content = By.css('.note-editor .body-input .cm-content');
  await clickFresh(driver, content, 10_000);
  if (keys === 'webdriver') {
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    // the whole body is selected before the keys that replace it (a loaded page selects late)
    await driver.wait(
      () =>
        driver.executeScript<boolean>(
          `const view = document.querySelector('.note-editor .cm-content')?.cmTile?.root?.view;
           const range = view?.state.selection.main;
           return !!range && range.from === 0 && range.to === view.state.doc.length;`,
        ),
      30_000,
      'the body was not selected',
    );
    await driver.actions().sendKeys(value).perform();
  } else {
    const desk = await desktop(app!);
    await desk.key('ctrl+a');
    await desk.type(value);
  }
  await shows(driver, value);
}

/** Types at the end of the body with the desktop's keys. */
async function typeAtEnd(driver: WebDriver, text: string): Promise<void> {
  await clickFresh(driver, By.css('.note-editor .body-input .cm-content'));
  const before = await editorText(driver);
  const desk = await desktop(app!);
  await desk.key('ctrl+End');
  await desk.type(text);
  await shows(driver, before + text);
}

/** Waits until the editor shows the whole text: the last typed keys have landed. */
async function shows(driver: WebDriver, text: string): Promise<void> {
  expect(await eventually(() => editorText(driver), (v) => v === text)).toBe(text);
}

/** The draft the page keeps of the note in its local storage, or null. */
const draftOf = (driver: WebDriver, id: string) =>
  driver.executeScript<{ title?: string; body?: string } | null>(
    `const text = localStorage.getItem('orvane-note-draft:' + arguments[0]);
     return text ? JSON.parse(text).input : null;`,
    id,
  );

/**
 * From now on, this page's saves of notes are held: they never reach the back end, so what the
 * test stops with is exactly what the draft holds, however soon the autosave comes.
 */
const holdSaves = (driver: WebDriver) => holdCommand(driver, 'note_update');

const saveState = (driver: WebDriver) =>
  driver.executeScript<string | null>(`return document.querySelector('.note-editor')?.dataset.saveState ?? null`);

async function waitSaved(driver: WebDriver): Promise<void> {
  expect(await eventually(() => saveState(driver), (s) => s === 'saved', 10_000)).toBe('saved');
}

const conflictShows = (driver: WebDriver) =>
  driver.executeScript<boolean>(
    `return [...document.querySelectorAll('[role=dialog] h3')].some((h) => h.textContent.includes('Xung đột chỉnh sửa'))`,
  );

async function stored(driver: WebDriver, id: string): Promise<Record<string, unknown>> {
  const answer = await invokeFromPage(driver, 'note_get', { id });
  if (!('ok' in answer)) throw new Error(answer.err);
  return answer.ok as Record<string, unknown>;
}

/** The note as the database holds it while the program is not running. */
function storedOffline(id: string): Record<string, unknown> {
  const tool = resolve(process.env.ORVANE_BIN ?? resolve(import.meta.dirname, '../../build/orvane'), '../orvane-invoke');
  const out = execFileSync(tool, ['--data-dir', app!.dataDir], { input: JSON.stringify({ cmd: 'note_get', args: { id } }) + '\n' });
  return JSON.parse(String(out).trim().split('\n').pop()!).ok as Record<string, unknown>;
}

const toastTexts = (driver: WebDriver, kind: 'success' | 'error') =>
  driver.executeScript<string[]>(
    `return [...document.querySelectorAll('.toast.' + arguments[0] + ' .message')].map((m) => m.textContent.trim())`,
    kind,
  );

const cardTitles = (driver: WebDriver) =>
  driver.executeScript<string[]>(
    `return [...document.querySelectorAll('[data-notes-list] .card .text')].map((e) => e.textContent.trim())`,
  );

beforeAll(launch);

afterAll(async () => {
  await app?.stop();
  rmSync(home, { recursive: true, force: true });
});

describe('the Notes tab in the real application', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it('writes a note that is saved, and finds it after a restart without diacritics', async () => {
    let { driver } = app!;
    await clickFresh(driver, By.css('[data-action=new-note]'));
    await located(driver, By.css('.note-editor .title-input'), 10_000);
    await eventually(
      () => driver.executeScript<string>(`return document.querySelector('.note-editor .title-input').value`),
      (v) => v === 'Ghi chú mới',
    );
    await setField(driver, '.note-editor .title-input', 'Ghi chú về kế hoạch');
    await typeBody(driver, 'Nội dung đầu tiên');
    await waitSaved(driver);
    noteId = await driver.executeScript<string>(`return document.querySelector('.card.selected').dataset.noteId`);
    expect(await stored(driver, noteId)).toMatchObject({ title: 'Ghi chú về kế hoạch', body: 'Nội dung đầu tiên' });

    await app!.stop();
    ({ driver } = await launch());
    await actOn(driver, By.css('.search-box input'), (search) => search.sendKeys('ghi chu'));
    const titles = await eventually(() => cardTitles(driver), (t) => t.length === 1 && t[0] === 'Ghi chú về kế hoạch');
    expect(titles).toEqual(['Ghi chú về kế hoạch']);
    expect(await actOn(driver, By.css('[data-status-line]'), (el) => el.getText())).toContain('ghi chu');
    // retitled out of the search, the note being edited stays open
    await located(driver, By.css(`[data-note-id="${noteId}"].selected`), 10_000);
    await eventually(() => saveState(driver), (s) => s === 'clean');
    await setField(driver, '.note-editor .title-input', 'Kế hoạch quý');
    await waitSaved(driver);
    await located(driver, By.css('[data-notes-list] [data-empty]'), 10_000);
    expect(await actOn(driver, By.css('.note-editor .title-input'), (el) => el.getAttribute('value'))).toBe('Kế hoạch quý');
    await setField(driver, '.note-editor .title-input', 'Ghi chú về kế hoạch');
    await waitSaved(driver);
    await setField(driver, '.search-box input', '');
    await eventually(() => actOn(driver, By.css('[data-status-line]'), (el) => el.getText()), (t) => !t.includes('ghi chu'));
  });

  it('a pin from the card while typing saves without a conflict', async () => {
    const { driver } = app!;
    await located(driver, By.css(`[data-note-id="${noteId}"].selected`), 10_000);
    await typeAtEnd(driver, ' one');
    await clickFresh(driver, By.css(`.card-wrap:has([data-note-id="${noteId}"]) [data-action=card-pin]`));
    await typeAtEnd(driver, ' two');
    await waitSaved(driver);
    await typeAtEnd(driver, ' three');
    await waitSaved(driver);
    expect(await conflictShows(driver)).toBe(false);
    const note = await stored(driver, noteId);
    expect(note).toMatchObject({ isPinned: true, body: 'Nội dung đầu tiên one two three' });
    const pinTitle = await actOn(driver, By.css(`.card-wrap:has([data-note-id="${noteId}"]) [data-action=card-pin]`), (el) => el.getAttribute('aria-label'));
    // named after its note, as every row's pin is
    expect(pinTitle).toBe(`Bỏ ghim “${(note as { title: string }).title}”`);
  });

  it('the same note edited in a second window raises the conflict there', async () => {
    const { driver } = app!;
    const before = await driver.getAllWindowHandles();
    await clickFresh(driver, By.css('[data-action=new-window]'));
    const handles = await eventually(() => driver.getAllWindowHandles(), (h) => h.length > before.length);
    const second = handles.find((h) => !before.includes(h))!;
    await driver.switchTo().window(second);
    await openNotesTab(driver);
    await located(driver, By.css(`[data-note-id="${noteId}"].selected`), 10_000);
    await eventually(() => saveState(driver), (s) => s === 'clean');

    await driver.switchTo().window(main);
    await typeBody(driver, 'from the first window', 'webdriver');
    await waitSaved(driver);

    await driver.switchTo().window(second);
    await typeBody(driver, 'from the second window', 'webdriver');
    expect(await eventually(() => conflictShows(driver), (v) => v, 10_000)).toBe(true);
    // the dialog explains it: no failure toast beside it
    expect(await toastTexts(driver, 'error')).toEqual([]);
    expect(await stored(driver, noteId)).toMatchObject({ body: 'from the first window' });
    // keep mine: the second window's text wins with the first window's revision
    await clickFresh(driver, By.xpath(`//button[normalize-space()='Giữ bản đang sửa']`));
    await waitSaved(driver);
    expect(await conflictShows(driver)).toBe(false);
    expect(await stored(driver, noteId)).toMatchObject({ body: 'from the second window' });
    await driver.close();
    await driver.switchTo().window(main);
  });

  it("the Projects tab opens a project's notes, and the chip clears that filter", async () => {
    const { driver } = app!;
    const project = await invokeFromPage(driver, 'project_create', { input: { name: 'Dự án ghi chú' } });
    if (!('ok' in project)) throw new Error(project.err);
    const projectId = (project.ok as { project: { id: string } }).project.id;
    expect(await invokeFromPage(driver, 'note_create', { input: { title: 'Của dự án', projectId } })).toHaveProperty('ok');
    await clickFresh(driver, By.css('[data-tab=projects]'));
    await clickFresh(driver, By.css(`[data-project-id="${projectId}"]`), 10_000);
    await clickFresh(driver, By.css('.notes-link'), 10_000);
    const chip = By.css('[data-project-filter]');
    await located(driver, chip, 10_000);
    const chipText = () => actOn(driver, chip, (el) => el.getAttribute('textContent'));
    expect(await eventually(chipText, (t) => (t ?? '').includes('Dự án ghi chú'))).toContain('Dự án ghi chú');
    expect(await eventually(() => cardTitles(driver), (t) => t.length === 1)).toEqual(['Của dự án']);
    await clickFresh(driver, By.css('[data-project-filter] button'));
    expect((await eventually(() => cardTitles(driver), (t) => t.length === 2)).sort()).toEqual(['Của dự án', 'Ghi chú về kế hoạch']);
    expect(await countOf(driver, By.css('[data-project-filter]'))).toBe(0);
    await clickFresh(driver, By.css(`[data-note-id="${noteId}"]`));
  });

  it("today's journal opens held outside a filter that hides it, with its date fixed", async () => {
    const { driver } = app!;
    await clickFresh(driver, By.css('.list-pane .toggle input')); // pinned only
    await eventually(() => cardTitles(driver), (t) => t.length === 1 && t[0] === 'Ghi chú về kế hoạch');
    await clickFresh(driver, By.css('[data-action=journal]'));
    await eventually(
      () => driver.executeScript<boolean>(`return document.querySelector('#note-date')?.disabled === true`),
      (v) => v,
    );
    expect(await countOf(driver, By.css('.card.selected'))).toBe(0);
    expect(await actOn(driver, By.css('.note-editor .title-input'), (el) => el.getAttribute('value'))).toBe('');
    await clickFresh(driver, By.css('.list-pane .toggle input'));
    await clickFresh(driver, By.css(`[data-note-id="${noteId}"]`));
  });

  it('a draft typed and not saved yet survives a restart', async () => {
    let { driver } = app!;
    // the first window still shows its older copy: open the note afresh
    await driver.navigate().refresh();
    await openNotesTab(driver);
    await located(driver, By.css(`[data-note-id="${noteId}"].selected`), 10_000);
    await eventually(() => saveState(driver), (s) => s === 'clean');
    const rev = (await stored(driver, noteId)).rev;
    // the process ends before the save: the page's saves are held
    await holdSaves(driver);
    await typeBody(driver, 'bản nháp chưa lưu');
    expect(await eventually(() => draftOf(driver, noteId), (d) => d?.body === 'bản nháp chưa lưu')).toMatchObject({ body: 'bản nháp chưa lưu' });
    expect(await saveState(driver)).not.toBe('saved');
    await app!.stop();
    // nothing was saved: the text lives only in the draft
    expect(storedOffline(noteId)).toMatchObject({ rev, body: 'from the second window' });

    ({ driver } = await launch());
    await located(driver, By.css(`[data-note-id="${noteId}"].selected`), 10_000);
    const text = await eventually(
      () => editorText(driver),
      (v) => v === 'bản nháp chưa lưu',
    );
    expect(text).toBe('bản nháp chưa lưu');
    await waitSaved(driver);
    expect(await stored(driver, noteId)).toMatchObject({ body: 'bản nháp chưa lưu', rev: Number(rev) + 1 });
  });

  it('an edit of a long note made just before the window is closed comes back after the restart', async () => {
    let { driver } = app!;
    // long enough that a key writes its draft only once typing pauses
    const body = 'một dòng của ghi chú dài\n'.repeat(800);
    const created = await invokeOk<{ id: string }>(driver, 'note_create', { input: { title: 'Ghi chú dài', body } });
    await driver.navigate().refresh();
    await openNotesTab(driver);
    await clickFresh(driver, By.css(`[data-note-id="${created.id}"]`), 10_000);
    const title = By.css('.note-editor .title-input');
    await eventually(() => actOn(driver, title, (el) => el.getAttribute('value')), (v) => v === 'Ghi chú dài');
    // no save reaches the back end before the close: only the draft can bring the edit back
    await holdSaves(driver);
    const close = await closeButton(app!);
    await actOn(driver, title, (el) => el.sendKeys(' mới'));
    await eventually(() => actOn(driver, title, (el) => el.getAttribute('value')), (v) => v === 'Ghi chú dài mới');
    // the close button of the window manager, as soon as the page shows the edit
    await close();
    await eventually(() => appRunning(app!), (running) => !running, 15_000);
    await app!.stop();
    expect(storedOffline(created.id)).toMatchObject({ title: 'Ghi chú dài' });

    ({ driver } = await launch());
    await clickFresh(driver, By.css(`[data-note-id="${created.id}"]`));
    const restored = await eventually(
      () => driver.executeScript<string>(`return document.querySelector('.note-editor .title-input')?.value ?? ''`),
      (v) => v === 'Ghi chú dài mới',
    );
    expect(restored).toBe('Ghi chú dài mới');
    await waitSaved(driver);
    expect(await stored(driver, created.id)).toMatchObject({ title: 'Ghi chú dài mới', body });
  });

  it('deletes the first note of the list with no error, and opens the next one', async () => {
    const { driver } = app!;
    for (const title of ['Xóa thứ hai', 'Xóa đầu tiên']) await invokeOk(driver, 'note_create', { input: { title, body: '' } });
    await driver.navigate().refresh();
    await openNotesTab(driver);
    await eventually(() => cardTitles(driver), (t) => t.length >= 2);
    // The list holds the notes of the earlier cases too, in an order that depends on the time of
    // day (a journal is dated at noon): the notes' own titles come from the back end, since a card
    // shows a placeholder for an empty one.
    const [first, second] = await Promise.all(
      (
        await driver.executeScript<string[]>(
          `return [...document.querySelectorAll('[data-notes-list] .card')].slice(0, 2).map((c) => c.dataset.noteId)`,
        )
      ).map((id) => invokeOk<{ id: string; title: string }>(driver, 'note_get', { id })),
    );
    await clickFresh(driver, By.css(`[data-note-id="${first.id}"]`));
    const title = By.css('.note-editor .title-input');
    await eventually(() => actOn(driver, title, (el) => el.getAttribute('value')), (v) => v === first.title);
    await clickFresh(driver, By.css('.note-editor [data-action=delete]'));
    await clickFresh(driver, By.css('[role=dialog] .btn-danger'), 10_000);

    expect(await eventually(() => toastTexts(driver, 'success'), (t) => t.includes('Đã xóa ghi chú'))).toContain('Đã xóa ghi chú');
    // the next note is open and the list came back: any load of the deleted one was over by then
    await eventually(
      () => driver.executeScript<string>(`return document.querySelector('.note-editor .title-input')?.value ?? ''`),
      (v) => v === second.title,
    );
    expect(
      await eventually(
        () => driver.executeScript<string | null>(`return document.querySelector('[data-notes-list] .card')?.dataset.noteId ?? null`),
        (id) => id === second.id,
      ),
    ).toBe(second.id);
    expect(await toastTexts(driver, 'error')).toEqual([]);
    expect(await countOf(driver, By.css(`[data-note-id="${first.id}"]`))).toBe(0);
  });
});
