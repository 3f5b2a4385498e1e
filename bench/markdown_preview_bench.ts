// The Markdown preview of the note editor in the real window, for notes of
// about 20 KB, 50 KB and 200 KB: the note opened in split mode until its
// preview's first screen is painted and until the whole note is in place, and
// one real key (xdotool) typed in the middle of its text, from its keydown until that frame is
// painted, until the preview shows the key, and the longest frame the page drew in the 2 s after it. Then an imported note of 11 MB (a table of
// 460,000 columns): opened until its editor holds it, the longest frame in the 5 s
// after, and the next click (another note) until its editor shows. Prints the
// figures (medians of several runs) beside the note_get round trip of the same note
// from the page, and one idle frame.
//
//   cd ui && ORVANE_BIN=$PWD/../build/orvane npx vitest run --config ../bench/page.vitest.config.mjs markdown_preview
import { afterAll, expect, it } from 'vitest';
import { desktop, invokeFromPage, startApp, type App, type Desktop } from '../ui/e2e/harness';
import { markdownBody, median, openNote, type Opened, paintHelpers, runInPage, waitFor, type WebDriver } from './pageBench';

const SIZES = [20_000, 50_000, 200_000];
const OPENS = 5;
const KEYS = 7;
let app: App | undefined;

afterAll(async () => {
  await app?.stop();
});

/** What a CSV of 460,000 columns imports as: a header row, the rule and a row of cells, about 11 MB. */
function giantBody(): string {
  const columns = 460_000;
  const cells = Array.from({ length: columns }, (_, i) => `c${i}`).join(' | ');
  return `| ${cells} |\n|${'---|'.repeat(columns)}\n| ${cells} |\n`;
}

/** The round trip of note_get of this note from the page, ms. */
const noteGetTime = (driver: WebDriver, id: string): Promise<number> =>
  runInPage<number>(driver, paintHelpers({ attributes: false }), 'const t = performance.now(); await call("note_get", { id: arguments[0] }); return performance.now() - t;', id);

/** The same, median of 5 in a row. */
async function noteGetMedian(driver: WebDriver, id: string): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < 5; i++) times.push(await noteGetTime(driver, id));
  return median(times);
}

const fmt = (xs: number[]) => `${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

interface Key {
  /** The key's frame painted. */
  painted: number;
  /** The preview shows the key, painted. */
  shown: number;
  /** The longest frame in the 2 s after the key: its own (from the keydown) or a gap between two frames. */
  longestFrame: number;
}

/** Clicks the middle of the body's view (scrolled to the middle of the text) and opens a line there for the keys. */
async function caretToMiddle(driver: WebDriver, desk: Desktop): Promise<void> {
  const at = await driver.executeAsyncScript<{ x: number; y: number }>(
    `const done = arguments[0];
     const area = document.querySelector('.note-editor .body-input');
     const scroller = area.matches('textarea') ? area : area.querySelector('.cm-scroller');
     scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const r = scroller.getBoundingClientRect();
       done({ x: r.left + r.width / 3, y: r.top + r.height / 2 });
     }));`,
  );
  await desk.click(at);
  // a line of its own above the one clicked: what is typed there shows in the preview, where the
  // clicked line could be a fence's info or a link's address
  await desk.key('Home', 'Return', 'Up');
  await driver.sleep(300);
}

/**
 * Types one key at the caret as the user does (a real key press), after a few keys that make the
 * word it ends unique; answers the times from the key's keydown, in ms.
 */
async function typeKey(driver: WebDriver, desk: Desktop, k: number): Promise<Key> {
  const word = ` wq${k}${Math.random().toString(36).replace(/[^a-z]/g, '').slice(0, 4)}`;
  await desk.type(word);
  await driver.sleep(1500);
  // The listener is in place when this script returns, and says so: the key is typed only then.
  const installed = await driver.executeScript<boolean>(
    `const mark = arguments[0];
     const preview = document.querySelector('.note-editor .preview');
     window.__benchKey = { installed: false };
     window.__benchKey.result = new Promise((done) => {
       let t0 = 0, painted = 0, shown = 0, longest = 0, last = 0;
       const frame = () => {
         const now = performance.now();
         longest = Math.max(longest, now - last);
         last = now;
         if (!shown && preview.textContent.includes(mark)) shown = -1;
         else if (shown === -1) shown = now - t0;
         if (now - t0 < 2000 || (shown <= 0 && now - t0 < 30000)) requestAnimationFrame(frame);
         else done({ painted, shown, longestFrame: longest });
       };
       document.addEventListener('keydown', () => {
         t0 = last = performance.now();
         // the key's own frame counts among the frames after it
         requestAnimationFrame(() => { painted = longest = performance.now() - t0; last = performance.now(); requestAnimationFrame(frame); });
       }, { capture: true, once: true });
     });
     window.__benchKey.installed = true;
     return window.__benchKey.installed;`,
    word.trim() + 'z',
  );
  if (!installed) throw new Error('the key listener was not installed');
  await desk.type('z');
  return driver.executeAsyncScript<Key>(`const done = arguments[0]; window.__benchKey.result.then(done);`);
}

it('the Markdown preview of large notes', async () => {
  app = await startApp();
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 120_000 });
  await driver.manage().window().setRect({ width: 1400, height: 860 });

  const notes: { size: number; id: string }[] = [];
  const small = await invokeFromPage(driver, 'note_create', { input: { title: 'Nhỏ', body: 'x', isPinned: true, noteDate: 4102444800000 } });
  expect('ok' in small).toBe(true);
  for (const size of SIZES) {
    const text = markdownBody(size);
    const answer = await invokeFromPage(driver, 'note_create', { input: { title: `Ghi chú ${size / 1000} KB`, body: text, isPinned: true } });
    if (!('ok' in answer)) throw new Error(answer.err);
    notes.push({ size: text.length, id: (answer.ok as { id: string }).id });
  }
  await waitFor(driver, '[data-tab=notes]', 30_000);
  await driver.executeScript('document.querySelector("[data-tab=notes]").click()');
  await waitFor(driver, '[data-notes-list] .card', 30_000);
  const smallId = (small as { ok: { id: string } }).ok.id;
  const desk = await desktop(app);
  const idle = await runInPage<number>(driver, paintHelpers({ attributes: false }), 'await painted(); const t = performance.now(); await painted(); return performance.now() - t;');
  console.log(`one idle frame: ${idle.toFixed(1)} ms`);

  for (const note of notes) {
    // each open beside its note_get, in turn
    const opens: Opened[] = [];
    const gets: number[] = [];
    for (let run = 0; run < OPENS; run++) {
      if (run % 2) gets.push(await noteGetTime(driver, note.id));
      await driver.executeScript('document.querySelector(arguments[0]).click()', `[data-note-id="${smallId}"]`);
      await waitFor(driver, '.note-editor .panes.split', 10_000);
      await driver.sleep(400);
      opens.push(await openNote(driver, note.id));
      if (!(run % 2)) gets.push(await noteGetTime(driver, note.id));
    }
    await driver.sleep(500);
    await caretToMiddle(driver, desk);
    const keys: Key[] = [];
    for (let k = 0; k < KEYS; k++) {
      keys.push(await typeKey(driver, desk, k));
      await driver.sleep(300);
    }
    const kb = (note.size / 1024).toFixed(0);
    console.log(
      `${kb} KB note opened in split mode -> preview's first screen painted: ${fmt(opens.map((o) => o.firstScreen))}; whole preview in place: ${fmt(opens.map((o) => o.whole))}; editor painted its first line: ${fmt(opens.map((o) => o.editor))}; its note_get: ${median(gets).toFixed(0)} ms`,
    );
    console.log(`  one key (no command) -> its frame painted: ${fmt(keys.map((k) => k.painted))}; preview shows it: ${fmt(keys.map((k) => k.shown))}; longest frame after it: ${fmt(keys.map((k) => k.longestFrame))}; idle frame ${idle.toFixed(1)} ms`);
    // What every key pays to hand the whole body to the preview and the saver (the editor's view, where it is one).
    const copy = await driver.executeScript<number | null>(
      `const view = document.querySelector('.note-editor .cm-content')?.cmTile?.root?.view;
       if (!view) return null;
       const t = performance.now();
       for (let i = 0; i < 20; i++) view.state.doc.toString();
       return (performance.now() - t) / 20;`,
    );
    if (copy !== null) console.log(`  the body copied out of the editor (each key): ${copy.toFixed(2)} ms`);
  }

  const giant = giantBody();
  const created = await invokeFromPage(driver, 'note_create', { input: { title: 'Notion 11 MB', body: giant } });
  if (!('ok' in created)) throw new Error(created.err);
  const giantId = (created.ok as { id: string }).id;
  // The page again, on the Notes tab: the list shows the card among the others; the small pinned note stays selected.
  await driver.navigate().refresh();
  const reloaded = Date.now();
  await waitFor(driver, `[data-notes-list] [data-note-id="${giantId}"]`, 120_000);
  const listed = Date.now() - reloaded;
  await waitFor(driver, '.note-editor .panes.split', 30_000);
  await driver.sleep(500);
  // From the click until the editor holds the body, and the longest gap between frames in the 5 s after the click.
  const opened = await driver.executeAsyncScript<{ editor: number; longest: number }>(
    `const [id, size, title, done] = arguments;
     const t0 = performance.now();
     let last = t0, longest = 0, editor = 0;
     const frame = () => {
       const now = performance.now();
       longest = Math.max(longest, now - last);
       last = now;
       // its start drawn, with the read-only notice of a body too large to edit
       const drawn = document.querySelector('.note-editor .body-input .cm-line');
       if (!editor && document.querySelector('.note-editor .title-input')?.value === title && document.querySelector('.note-editor [data-too-large]') && drawn) editor = now - t0;
       if (now - t0 < 5000 || (!editor && now - t0 < 120000)) requestAnimationFrame(frame); else done({ editor, longest });
     };
     requestAnimationFrame(frame);
     document.querySelector('[data-note-id="' + id + '"]').click();`,
    giantId,
    giant.length,
    'Notion 11 MB',
  );
  const click = await driver.executeAsyncScript<number>(
    `const [id, done] = arguments;
     const t0 = performance.now();
     document.querySelector('[data-note-id="' + id + '"]').click();
     const check = () => document.querySelector('.note-editor .title-input')?.value === 'Nhỏ' ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(check);
     check();`,
    smallId,
  );
  const mb = (giant.length / 1024 / 1024).toFixed(1);
  console.log(`page reloaded with the ${mb} MB note in the list -> its card shown: ${listed} ms (WebDriver's clock)`);
  console.log(`${mb} MB note opened -> its editor holds it: ${opened.editor.toFixed(0)} ms; longest frame in the 5 s after the click: ${opened.longest.toFixed(0)} ms; its note_get: ${(await noteGetMedian(driver, giantId)).toFixed(0)} ms`);
  console.log(`  next click (a small note) -> its editor painted: ${click.toFixed(0)} ms; its note_get: ${(await noteGetMedian(driver, smallId)).toFixed(0)} ms`);
});
