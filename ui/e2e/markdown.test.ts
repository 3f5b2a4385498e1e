// The note editor's Markdown toolbar and preview in the real window: keys in the
// body, a local image through the file dialog, task boxes and links in the preview,
// and a long body prepared by the page's worker.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By, type WebDriver } from 'selenium-webdriver';
import { located, countOf, actOn, clickFresh, clickInPage, desktop, editorText, eventually, invokeFromPage, invokeOk, readText, setDialogAnswers, startApp, type App } from './harness';

let app: App;

/** A small PNG with a colour gradient, nothing like the page's background. */
function gradientPng(width: number, height: number): Buffer {
  const rows: Buffer[] = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set([(x * 255) / width, (y * 255) / height, 200], 1 + x * 3);
    rows.push(row);
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b: Buffer) => {
    let c = 0xffffffff;
    for (const byte of b) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Mean colour (0..255 per channel) of a PNG, read with ImageMagick. */
function meanColour(png: Buffer, dir: string): number[] {
  const file = join(dir, `region-${Date.now()}.png`);
  writeFileSync(file, png);
  const out = execFileSync('convert', [file, '-alpha', 'off', '-format', '%[fx:255*mean.r],%[fx:255*mean.g],%[fx:255*mean.b]', 'info:']);
  return out.toString().split(',').map(Number);
}

function cssColour(text: string): number[] {
  return (text.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map(Number);
}

const body = editorText;

async function savedBody(driver: WebDriver, id: string): Promise<string> {
  const answer = await invokeFromPage(driver, 'note_get', { id });
  return 'ok' in answer ? (answer.ok as { body: string }).body : '';
}

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

describe('Markdown in the note editor', () => {
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  let noteId = '';

  it('continues lists and answers the list keys while typing', async () => {
    const { driver } = app;
    await located(driver, By.css('[data-tab=notes]'), 20_000);
    await clickFresh(driver, By.css('[data-tab=notes]'));
    await clickFresh(driver, By.css('[data-action=new-note]'), 10_000);
    await located(driver, By.css('.body-input .cm-content'), 10_000);
    await located(driver, By.css('[role=toolbar]'), 5_000);
    noteId = await eventually(
      () => driver.executeScript<string>('return document.querySelector("[data-note-id].selected")?.dataset.noteId ?? ""'),
      (id) => id !== '',
    );
    expect(noteId).not.toBe('');

    await actOn(driver, By.css('.body-input .cm-content'), (area) => area.click());
    const desk = await desktop(app);
    // the second Enter after an empty item ends the list, the third is a plain line feed
    await desk.type('- [ ] first');
    await desk.key('Return');
    await desk.type('second');
    await desk.key('Return', 'Return', 'Return');
    await desk.type('plain one');
    await desk.key('Return');
    await desk.type('plain two');
    const typed = '- [ ] first\n- [ ] second\n\nplain one\nplain two';
    expect(await eventually(() => body(driver), (b) => b === typed)).toBe(typed);

    // Ctrl+Shift+8 on the two plain lines, selected from the end: the page compares the physical key
    await desk.key('ctrl+End', 'shift+Up', 'shift+Home', 'ctrl+shift+8');
    await eventually(() => body(driver), (b) => b.endsWith('- plain one\n- plain two'));
    expect(await body(driver)).toBe('- [ ] first\n- [ ] second\n\n- plain one\n- plain two');
    await eventually(() => savedBody(driver, noteId), (b) => b === '- [ ] first\n- [ ] second\n\n- plain one\n- plain two');
  });

  it('inserts a local image through the file dialog and shows it in the preview', async () => {
    const { driver } = app;
    const picture = join(app.home, 'Bản vẽ [mới].png');
    writeFileSync(picture, gradientPng(200, 120));
    setDialogAnswers(app, [picture]);
    await clickFresh(driver, By.css('.body-input .cm-content'));
    await (await desktop(app)).key('ctrl+End');
    // with the category sidebar beside the list the toolbar overflows sideways and its last
    // button lies past the scrolled edge, where WebDriver refuses a native click
    await actOn(driver, By.css('button[aria-label="Ảnh từ máy"]'), (button) => clickInPage(driver, button));
    const text = await eventually(() => body(driver), (b) => b.includes('orvane-attachment://'));
    expect(text).toMatch(/\n- plain two!\[Bản vẽ \\\[mới\\\]\]\(orvane-attachment:\/\/[0-9a-f-]{36}\.png\)$/);

    // the preview draws again as the body is saved: the picture is found anew for each look
    const img = By.css('.preview .markdown img');
    await located(driver, img, 10_000);
    const loaded = await eventually(
      () => driver.executeScript<number>('const i = document.querySelector(".preview .markdown img"); return i.complete ? i.naturalWidth : 0'),
      (w) => w > 0,
    );
    expect(loaded).toBe(200);
    expect(await actOn(driver, img, (i) => i.getAttribute('src'))).toMatch(/^orvane:\/\/localhost\/attachment\/[0-9a-f-]{36}\.png$/);
    expect(await actOn(driver, img, (i) => i.getAttribute('loading'))).toBe('lazy');
    await driver.executeScript('document.querySelector(".preview .markdown img").scrollIntoView({ block: "center" })');

    // The region of the picture, once painted, is far from the page's background colour.
    const background = cssColour(await driver.executeScript<string>('return getComputedStyle(document.body).backgroundColor'));
    // the window's screenshot cropped to the picture: WebKit's own element screenshot misplaces
    // an element inside the editor's nested scrolling panes
    const distance = async () => {
      const r = await driver.executeScript<{ x: number; y: number; w: number; h: number }>(
        `const r = document.querySelector('.preview .markdown img').getBoundingClientRect();
         return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`,
      );
      const whole = Buffer.from(await driver.takeScreenshot(), 'base64');
      const crop = execFileSync('convert', ['png:-', '-crop', `${r.w}x${r.h}+${r.x}+${r.y}`, 'png:-'], { input: whole });
      const region = meanColour(crop, app.home);
      return Math.hypot(...region.map((c, i) => c - background[i]));
    };
    expect(background).toHaveLength(3);
    expect(await eventually(distance, (d) => d > 60)).toBeGreaterThan(60);
  });

  it('ticks a task box in the preview and saves the body', async () => {
    const { driver } = app;
    const box = By.css('.preview input[data-task-line="1"]');
    expect(await actOn(driver, box, (b) => b.getAttribute('data-checked'))).toBe('0');
    await actOn(driver, box, (b) => b.click());
    await eventually(() => body(driver), (b) => b.startsWith('- [ ] first\n- [x] second\n'));
    expect((await body(driver)).split('\n').slice(0, 2)).toEqual(['- [ ] first', '- [x] second']);
    await eventually(() => savedBody(driver, noteId), (b) => b.startsWith('- [ ] first\n- [x] second\n'));
    expect(await eventually(() => actOn(driver, box, (b) => b.getAttribute('data-checked')), (c) => c === '1')).toBe('1');
  });

  it('opens links of the preview with the system opener only', async () => {
    const { driver } = app;
    await clickFresh(driver, By.css('.body-input .cm-content'));
    const desk = await desktop(app);
    await desk.key('ctrl+End', 'Return', 'Return');
    await desk.type('[site](https://kelmora.com/a) [bad](javascript:alert(1))');
    // The preview follows the typing: wait until it shows the whole line, not a link half typed
    // (while the last bracket is missing, the script address still reads as text).
    await driver.wait(
      () =>
        driver.executeScript<boolean>(
          `const p = document.querySelector('.preview');
           return !!p && p.textContent.includes('bad') && !p.textContent.includes('javascript') && !!p.querySelector('a[href="https://kelmora.com/a"]');`,
        ),
      30_000,
      'the preview did not show the typed links',
    );
    expect(await countOf(driver, By.css('.preview a[href]'))).toBe(1);
    const before = await driver.getCurrentUrl();
    // a late redraw of the preview replaces the link: the click finds it anew
    await actOn(driver, By.css('.preview a[href]'), (link) => link.click());
    await eventually(() => readText(app.openedLog), (t) => t.includes('url https://kelmora.com/a'));
    expect(readText(app.openedLog).trim().split('\n')).toEqual(['url https://kelmora.com/a']);
    expect(await driver.getCurrentUrl()).toBe(before);
    expect((await driver.getAllWindowHandles()).length).toBe(1);
  });

  it('prepares a long body in its worker, loaded from the page, takes typed keys and ticks a box of it', async () => {
    const { driver } = app;
    const sections = Array.from({ length: 200 }, (_, i) => `## Mục ${i}\n\nĐoạn văn số ${i} với **chữ đậm** và \`mã\`.\n`);
    const long = `${sections.join('\n')}\n- [ ] việc cuối\n\n## LONG-END\n`;
    expect(long.length).toBeGreaterThan(8_000);
    // the worker starts with the first long body: note each one the page makes, and its answers
    await driver.executeScript(
      `const Page = window.Worker;
       window.__workers = [];
       window.Worker = function (url, options) {
         const worker = new Page(url, options);
         const seen = { url: String(url), answers: 0 };
         window.__workers.push(seen);
         worker.addEventListener('message', () => seen.answers++);
         return worker;
       };`,
    );
    // the long note comes in through the back end; the list shows it once it loads again: the
    // Notes tab is built anew (waiting for a reload the editor's last save may or may not cause races it)
    const made = await invokeOk<{ id: string }>(driver, 'note_create', { input: { title: 'Dài', body: long, isPinned: true } });
    await clickFresh(driver, By.css('[data-tab=projects]'));
    await located(driver, By.css('.projects-view'), 15_000);
    await clickFresh(driver, By.css('[data-tab=notes]'));
    // opened from the list
    const card = By.css(`[data-note-id="${made.id}"]`);
    await located(driver, card, 15_000);
    await actOn(driver, card, (el) => clickInPage(driver, el));
    await driver.wait(
      () => driver.executeScript<boolean>(`return [...document.querySelectorAll('.preview h2')].some((h) => h.textContent === 'LONG-END')`),
      30_000,
      'the preview did not show the long body',
    );
    // an opened note shows in place; an edit of it goes to the worker: keys typed at its end
    // through the desktop (the Vietnamese letters come as their own key presses)
    await driver.wait(
      () => driver.executeScript<boolean>(`return document.querySelector('.note-editor .title-input')?.value === 'Dài' && !!document.querySelector('.body-input .cm-content')`),
      15_000,
    );
    await clickFresh(driver, By.css('.body-input .cm-content'));
    const desk = await desktop(app);
    await desk.key('ctrl+End', 'Return');
    await desk.type('đoạn thêm');
    await desk.key('Return');
    const edited = `${long}\nđoạn thêm\n`;
    await driver.wait(
      () => driver.executeScript<boolean>(`return document.querySelector('.preview').textContent.includes('đoạn thêm')`),
      30_000,
      'the preview did not show the edit',
    );
    // The worker's script came from the app's own scheme and answered the page; it answers a body of ours too.
    const workers = await driver.executeScript<{ url: string; answers: number }[]>('return window.__workers');
    expect(workers).toHaveLength(1);
    expect(workers[0].url).toMatch(/^orvane:\/\/localhost\/assets\/markdownWorker-[\w-]+\.js$/);
    expect(workers[0].answers).toBeGreaterThan(0);
    const answer = await driver.executeAsyncScript<{ blocks: number; html: string } | string>(
      `const [url, done] = arguments;
       const w = new Worker(url, { type: 'module' });
       w.onerror = (e) => done('error: ' + e.message);
       w.onmessage = (e) => { done({ blocks: e.data.prepared.blocks.length, html: e.data.prepared.blocks[0].html }); w.terminate(); };
       w.postMessage({ id: 1, body: '# a\\n\\n- [ ] b', nonce: 'n0' });`,
      workers[0].url,
    );
    expect(answer).toEqual({ blocks: 3, html: '<h1>a</h1>\n' });

    // a click through the page: the box lies in the preview's own scrolling pane
    const line = await actOn(driver, By.css('.preview input[data-task-line]'), async (box) => {
      const at = Number(await box.getAttribute('data-task-line'));
      await driver.executeScript('arguments[0].click()', box);
      return at;
    });
    expect(edited.split('\n')[line]).toBe('- [ ] việc cuối');
    const ticked = edited.replace('- [ ] việc cuối', '- [x] việc cuối');
    expect(await eventually(() => savedBody(driver, made.id), (b) => b === ticked)).toBe(ticked);
    // the editor shows the ticked line too
    await desk.key('ctrl+End');
    expect(await eventually(() => body(driver), (b) => b.includes('- [x] việc cuối'))).toContain('- [x] việc cuối\n\n## LONG-END\n\nđoạn thêm\n');
  });
});
