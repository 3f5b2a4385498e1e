// The note body's editor in the real window, driven by the desktop's own keys and pointer
// (xdotool): text in Vietnamese, Japanese and Thai, undo, a long note opened from the list and
// typed into at its middle, and, at the largest interface size (the root's CSS zoom), a click
// and a drag that land where the pointer was.
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { located, actOn, desktop, editorText, eventually, invokeOk, startApp, type App, type Desktop, saveShot, reloadWith } from './harness';

let app: App;
let desk: Desktop;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

const invoke = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

const restartWith = (settings: Record<string, string>) => reloadWith(app.driver, settings, By.css('[data-tab=notes]'));

/** Opens the note from the list and waits until its editor shows the title given. */
async function openNote(id: string, title: string): Promise<void> {
  const { driver } = app;
  await driver.executeScript(`document.querySelector('[data-tab=notes]').click()`);
  await located(driver, By.css(`[data-note-id="${id}"]`), 15_000);
  await driver.executeScript(`document.querySelector(arguments[0]).click()`, `[data-note-id="${id}"]`);
  await driver.wait(
    () =>
      driver.executeScript<boolean>(
        `return document.querySelector('.note-editor .title-input')?.value === arguments[0] && !!document.querySelector('.note-editor .body-input .cm-line')`,
        title,
      ),
    15_000,
  );
  // the start-up notices lie over the editor at large sizes: closed as a user would
  await driver.executeScript(`document.querySelectorAll('.stack .toast button').forEach((b) => b.click())`);
  await driver.wait(() => driver.executeScript<boolean>(`return document.querySelectorAll('.stack .toast').length === 0`), 10_000);
  desk = await desktop(app);
}

const savedBody = async (id: string) => (await invoke<{ body: string }>('note_get', { id })).body;

/**
 * Where a character of the body's drawn text lies, in the window's pixels: the left and right
 * edge of the letter at `offset` in the first line holding `text`, and the line's middle. The
 * root's CSS zoom scales what the page measures to the window's pixels.
 */
function letterAt(text: string, offset: number) {
  return app.driver.executeScript<{ left: number; right: number; y: number }>(
    `const [text, offset] = arguments;
     const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
     const line = [...document.querySelectorAll('.note-editor .body-input .cm-line')].find((l) => l.textContent.includes(text));
     if (!line) return null;
     const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
     let at = line.textContent.indexOf(text) + offset;
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       if (at < node.length) {
         const range = document.createRange();
         range.setStart(node, at);
         range.setEnd(node, at + 1);
         const r = range.getBoundingClientRect();
         return { left: r.left * zoom, right: r.right * zoom, y: (r.top + r.height / 2) * zoom };
       }
       at -= node.length;
     }
     return null;`,
    text,
    offset,
  );
}

const shot = (name: string) => saveShot(app.driver, name);

describe('the note body editor', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it('takes Vietnamese, Japanese and Thai typed on the keyboard, and undoes with Ctrl+Z', async () => {
    const note = await invoke<{ id: string }>('note_create', { input: { title: 'Chữ', body: '' } });
    await restartWith({ language: 'vi', fontSize: '14', theme: 'light', activeTab: 'notes' });
    await openNote(note.id, 'Chữ');
    await actOn(app.driver, By.css('.note-editor .body-input .cm-content'), (content) => content.click());
    const lines = ['Tiếng Việt: ăn ở đẹp, nghỉ ngơi', '日本語のメモ、漢字とかな', 'ภาษาไทย สวัสดีครับ'];
    for (const [i, line] of lines.entries()) {
      if (i > 0) await desk.key('Return');
      await desk.type(line);
    }
    const typed = lines.join('\n');
    expect(await eventually(() => editorText(app.driver), (t) => t === typed)).toBe(typed);
    expect(await eventually(() => savedBody(note.id), (b) => b === typed)).toBe(typed);
    await shot('body-editor-scripts-light');
    // undo takes back typing, redo brings it again
    await desk.key('ctrl+z');
    const undone = await eventually(() => editorText(app.driver), (t) => t !== typed);
    expect(typed.startsWith(undone)).toBe(true);
    await desk.key('ctrl+shift+z');
    expect(await eventually(() => editorText(app.driver), (t) => t === typed)).toBe(typed);
  });

  it('opens a long note from the back end and takes a key typed in its middle', async () => {
    const paragraph = (i: number) => `## Mục ${i}\n\nĐoạn văn số ${i} về kế hoạch và công việc trong tuần.\n`;
    const long = Array.from({ length: 3000 }, (_, i) => paragraph(i)).join('\n');
    expect(long.length).toBeGreaterThan(150_000);
    const note = await invoke<{ id: string }>('note_create', { input: { title: 'Dài', body: long } });
    await restartWith({ theme: 'dark' });
    await openNote(note.id, 'Dài');
    // the editor draws the lines in view, not the whole body
    const drawn = await app.driver.executeScript<number>(`return document.querySelectorAll('.note-editor .body-input .cm-line').length`);
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(long.split('\n').length / 4);
    // scrolled as a user would toward "Mục 1500", then a click on that heading and the end of its line
    const target = await eventually(
      async () => {
        const inView = await app.driver.executeScript<boolean>(
          `const s = document.querySelector('.note-editor .cm-scroller');
           const view = s.getBoundingClientRect();
           const lines = [...document.querySelectorAll('.note-editor .cm-line')];
           const line = lines.find((l) => l.textContent === '## Mục 1500');
           if (line) {
             const r = line.getBoundingClientRect();
             if (r.top > view.top + 40 && r.bottom < view.bottom - 40) return true;
             s.scrollTop += r.top - (view.top + view.height / 2);
             return false;
           }
           const shown = lines.map((l) => /^## Mục (\\d+)$/.exec(l.textContent)?.[1]).filter(Boolean).map(Number);
           const at = shown.length ? shown[shown.length >> 1] : 0;
           s.scrollTop += (1500 - at) * (s.scrollHeight / 3000);
           return false;`,
        );
        await app.driver.sleep(150);
        return inView ? letterAt('## Mục 1500', 0) : null;
      },
      (at) => at !== null,
    );
    await shot('body-editor-long-dark');
    await desk.click({ x: target!.left + 2, y: target!.y });
    await desk.key('End');
    await desk.type(' đã xong');
    await shot('body-editor-long-typed');
    const edited = long.replace('## Mục 1500\n', '## Mục 1500 đã xong\n');
    const saved = await eventually(() => savedBody(note.id), (b) => b.includes(' đã xong'));
    expect(saved.slice(saved.indexOf(' đã xong') - 11, saved.indexOf(' đã xong') + 9)).toBe('## Mục 1500 đã xong\n');
    expect(saved).toBe(edited);
  });

  it.each([
    ['vi', 'light', 'Ghi chú về kế hoạch tuần này'],
    ['ja', 'dark', '今週の計画についてのメモです'],
    // the first letters of the Thai line all take their own place (no marks above or below)
    ['th', 'light', 'ภาษาไทยในสมุดบันทึกของฉัน'],
  ])('at size 28 in %s (%s) puts the caret where clicked and selects by a drag', async (language, theme, line) => {
    const body = `${line}\nhàng hai\n`;
    const note = await invoke<{ id: string }>('note_create', { input: { title: `Cỡ 28 ${language}`, body } });
    await restartWith({ language, fontSize: '28', theme, activeTab: 'notes' });
    await openNote(note.id, `Cỡ 28 ${language}`);
    await app.driver.executeScript(`document.querySelector('.note-editor .cm-line').scrollIntoView({ block: 'center' })`);
    // a click on the left half of the 5th letter puts the caret before it: a typed mark lands there
    const fifth = (await letterAt(line, 4))!;
    await desk.click({ x: fifth.left + (fifth.right - fifth.left) / 4, y: fifth.y });
    await desk.type('|');
    const marked = `${line.slice(0, 4)}|${line.slice(4)}`;
    expect(await eventually(() => savedBody(note.id), (b) => b.startsWith(marked))).toBe(`${marked}\nhàng hai\n`);
    await shot(`body-editor-28-${language}-${theme}`);
    // a drag from the 2nd letter to the 4th selects the 2nd and 3rd: typing replaces them
    const from = (await letterAt(marked, 1))!;
    const to = (await letterAt(marked, 3))!;
    await desk.drag({ x: from.left + 1, y: from.y }, { x: to.left + 1, y: to.y });
    await shot(`body-editor-28-${language}-${theme}-selected`);
    await desk.type('#');
    const replaced = `${marked[0]}#${marked.slice(3)}`;
    expect(await eventually(() => savedBody(note.id), (b) => b.startsWith(replaced))).toBe(`${replaced}\nhàng hai\n`);
  });
});
