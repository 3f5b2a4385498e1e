// The Notes tab over 100,000 notes in the real window: one typed search
// letter until the list is repainted, beside the round trip of the same
// notes_page command from the page, and the longest frame in the second after
// the letter; and a 200 KB note opened in split mode
// until its preview is painted, beside its note_get. Prints each figure as it is measured, then
// the medians of several runs beside idle frames. The long measurements have their own script limit.
//
//   cd ui && ORVANE_BIN=$PWD/../build/orvane npx vitest run --config ../bench/page.vitest.config.mjs notes_tab
//   NOTES_BENCH_COUNT=20000 ... for a smaller database
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { eventually, invokeFromPage, startApp, type App } from '../ui/e2e/harness';
import { againstAim, LONG_SCRIPT_MS, markdownBody, median, openNote, type Opened, waitFor, withScriptLimit, WORDS, type WebDriver } from './pageBench';

const click = (driver: WebDriver, selector: string) =>
  driver.executeScript('document.querySelector(arguments[0]).click()', selector);
const text = (driver: WebDriver, selector: string) =>
  driver.executeScript<string>('return document.querySelector(arguments[0])?.textContent ?? ""', selector);

const COUNT = Number(process.env.NOTES_BENCH_COUNT ?? 100_000);
const LETTERS = ['k', 'd', 't', 'm', 'n', 'c', 'h'];
const home = mkdtempSync(join(tmpdir(), 'orvane-bench-notes-'));
let app: App | undefined;

afterAll(async () => {
  await app?.stop();
  rmSync(home, { recursive: true, force: true });
});

/** Markdown prose of some 3,000 words from the word list: paragraphs, now and then a heading or a short list. */
function prose(): string {
  const out: string[] = [];
  for (let p = 0; out.length < 3_000; p++) {
    if (p % 5 === 0) out.push(`\n\n## ${WORDS[p % WORDS.length]} ${WORDS[(p * 7) % WORDS.length]}\n\n`);
    if (p % 4 === 1) out.push(`\n\n- ${WORDS[(p * 3) % WORDS.length]}\n- ${WORDS[(p * 5) % WORDS.length]}\n\n`);
    for (let w = 0; w < 24; w++) out.push(WORDS[(p * 11 + w * 7) % WORDS.length]);
    out.push('.\n\n');
  }
  return out.join(' ');
}

/**
 * Seeds the database of a stopped program with sqlite3: titles from the word list, bodies of 10 to 400 words of its
 * prose, dates over five years; one body in ten mentions an earlier note's title, as backlinks do.
 */
function seed(dataDir: string): void {
  const words = WORDS.map((w, i) => `(${i}, '${w}')`).join(',');
  const text = prose();
  const n = WORDS.length;
  const pick = (mul: number, add: number, at = 'i') => `(SELECT w FROM bw WHERE k = (${at} * ${mul} + ${add}) % ${n})`;
  const title = (at: string) => `${pick(7, 1, at)} || ' ' || ${pick(13, 5, at)} || ' ' || ${pick(31, 2, at)}`;
  const sql = `
    CREATE TEMP TABLE bw (k INTEGER PRIMARY KEY, w TEXT);
    INSERT INTO bw VALUES ${words};
    CREATE TEMP TABLE bt (t TEXT);
    INSERT INTO bt VALUES ('${text}');
    BEGIN;
    WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ${COUNT})
    INSERT INTO notes (id, title, body, is_pinned, note_date, created_at, updated_at)
    SELECT printf('bench-%07d', i),
           ${title('i')},
           ${pick(17, 3)} || ' ' || ${pick(19, 4)} || ' ' || ${pick(23, 6)} || ' ' || ${pick(29, 8)} || '. ' ||
           ${pick(37, 9)} || ' ' || ${pick(41, 10)} || ' ' || ${pick(43, 11)} || ' ' || ${pick(47, 12)} || '. ' ||
           (SELECT substr(t, 1 + (i * 131) % 4000, (i * 997) % 2400) FROM bt) ||
           CASE WHEN i % 10 = 0 THEN ' [[' || ${title('(i - 7)')} || ']]' ELSE '' END,
           0, 1640995200000 + (i * 1577) % 157680000000, 1700000000000 + i, 1700000000000 + i
    FROM s;
    COMMIT;`;
  execFileSync('sqlite3', [join(dataDir, 'orvane.db')], { input: sql });
}

interface Typed {
  rendered: number;
  painted: number;
  answered: number | null;
  sent: number | null;
  /** The longest frame in the second after the letter: from the letter to the first frame, or a gap between two frames. */
  longest: number;
}

/**
 * Types one letter into the top bar's search box; answers ms until the list shows that search, painted, and until its
 * answer came, and the longest frame in the second after it (the list, then the note it selects, its preview and backlinks).
 */
function typeLetter(driver: WebDriver, letter: string): Promise<Typed> {
  return driver.executeAsyncScript<Typed>(
    `const [letter, done] = arguments;
     const box = document.querySelector('.search-box input');
     const list = document.querySelector('[data-notes-list]');
     const status = document.querySelector('[data-status-line]');
     const t0 = performance.now();
     // A reload keeps the old cards, the list marked busy until its answer (an older build showed a line).
     const shows = () => status.textContent.includes('“' + letter + '”') && list.getAttribute('aria-busy') !== 'true' && !list.querySelector('.loading');
     let rendered = 0, result = null, longest = 0, last = t0, second = false;
     const report = () => result && second && done({ ...result, longest });
     const frame = () => {
       const now = performance.now();
       longest = Math.max(longest, now - last);
       last = now;
       if (now - t0 < 1000) requestAnimationFrame(frame);
       else (second = true), report();
     };
     requestAnimationFrame(frame);
     const finish = () => requestAnimationFrame(() => requestAnimationFrame(() => {
       const mark = (name) => performance.getEntriesByName(name).map((e) => e.startTime).filter((t) => t > t0)[0];
       const sent = mark('notes-list-sent'), answered = mark('notes-list-answered');
       result = { rendered, painted: performance.now() - t0, answered: answered === undefined ? null : answered - t0, sent: sent === undefined ? null : sent - t0 };
       report();
     }));
     const watch = new MutationObserver(() => { if (shows()) { rendered = performance.now() - t0; watch.disconnect(); finish(); } });
     watch.observe(list.parentElement, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['aria-busy'] });
     box.value = letter;
     box.dispatchEvent(new Event('input', { bubbles: true }));`,
    letter,
  );
}

/** The round trip of the list's own command for one letter, from the page. */
function commandTime(driver: WebDriver, letter: string): Promise<number> {
  return driver.executeAsyncScript<number>(
    `const [letter, done] = arguments;
     const t0 = performance.now();
     window.webkit.messageHandlers.invoke
       .postMessage(JSON.stringify({ cmd: 'notes_page', args: { filter: { query: letter, pinnedOnly: false, includeArchived: false, uncategorizedOnly: false }, offset: 0, limit: 60 } }))
       .then(() => done(performance.now() - t0));`,
    letter,
  );
}

async function clearSearch(driver: WebDriver): Promise<void> {
  await driver.executeScript(
    `const box = document.querySelector('.search-box input'); box.value = ''; box.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await eventually(() => text(driver, '[data-status-line]'), (t) => !t.includes('“'), 30_000);
  await driver.sleep(400); // the frame's own hit counts settle
}

it(`Notes tab over ${COUNT} notes`, async () => {
  app = await startApp({ home });
  const dataDir = app.dataDir;
  await app.stop();
  const t0 = Date.now();
  seed(dataDir);
  console.log(`seeded ${COUNT} notes in ${((Date.now() - t0) / 1000).toFixed(1)} s`);

  app = await startApp({ home });
  const { driver } = app;
  await driver.manage().window().setRect({ width: 1400, height: 860 });
  await waitFor(driver, '[data-tab=notes]', 30_000);
  await click(driver, '[data-tab=notes]');
  await waitFor(driver, '[data-notes-list] .card', 60_000);
  await waitFor(driver, '.note-editor .panes.split', 30_000);

  const typed: number[] = [];
  const answered: number[] = [];
  const sent: number[] = [];
  const rendered: number[] = [];
  const longest: number[] = [];
  const command: number[] = [];
  for (const letter of LETTERS) await commandTime(driver, letter); // the same cache state for both figures
  const fmt = (xs: number[]) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
  const ms = (x: number | null) => (x === null ? '-' : `${x.toFixed(0)} ms`);
  // the typed letter and the command alone take turns at going first, letter by letter
  for (const [i, letter] of LETTERS.entries()) {
    if (i % 2) command.push(await commandTime(driver, letter));
    await clearSearch(driver);
    const t = await withScriptLimit(driver, LONG_SCRIPT_MS, () => typeLetter(driver, letter));
    console.log(
      `  letter "${letter}": list repainted ${ms(t.painted)}, in the DOM ${ms(t.rendered)}, notes_page sent ${ms(t.sent)}, answered ${ms(t.answered)}, longest frame ${ms(t.longest)}`,
    );
    typed.push(t.painted);
    if (t.answered !== null) answered.push(t.answered);
    if (t.sent !== null) sent.push(t.sent);
    rendered.push(t.rendered);
    longest.push(t.longest);
    await driver.sleep(400);
    if (!(i % 2)) command.push(await commandTime(driver, letter));
    console.log(`  letter "${letter}": notes_page round trip from the page ${ms(command[command.length - 1])}`);
  }
  await clearSearch(driver);
  console.log(`one search letter -> list repainted: ${fmt(typed)}  [${LETTERS.join(' ')}]`);
  if (sent.length) console.log(`  the list's notes_page sent after ${fmt(sent)}, answered after ${fmt(answered)}, list in the DOM after ${fmt(rendered)}`);
  console.log(`  longest frame in the second after the letter: ${fmt(longest)} (aim: none over 50 ms: ${Math.max(...longest) <= 50 ? 'met' : 'missed'})`);
  console.log(`notes_page round trip from the page:  ${fmt(command)}`);

  const body = markdownBody(200_000);
  const small = await invokeFromPage(driver, 'note_create', { input: { title: 'Nhỏ', body: 'x', isPinned: true, noteDate: 4102444800000 } });
  const big = await invokeFromPage(driver, 'note_create', { input: { title: 'Ghi chú 200 KB', body, isPinned: true, noteDate: 4000000000000 } });
  expect('ok' in small && 'ok' in big).toBe(true);
  const bigId = (big as { ok: { id: string } }).ok.id;
  await driver.navigate().refresh();
  await waitFor(driver, '[data-notes-list] .card[data-note-id="' + bigId + '"]', 60_000);

  // what two frames cost with nothing changing (software rendering under Xvfb)
  const idle: number[] = [];
  for (let i = 0; i < 7; i++)
    idle.push(
      await driver.executeAsyncScript<number>(
        `const done = arguments[0]; const t0 = performance.now();
         requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));`,
      ),
    );

  // one idle frame, waited for as the other benches do (the animation frame, then a task)
  const frame: number[] = [];
  for (let i = 0; i < 7; i++)
    frame.push(
      await driver.executeAsyncScript<number>(
        `const done = arguments[0]; const t0 = performance.now();
         requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`,
      ),
    );

  console.log(`two idle frames (the paint wait included above): ${fmt(idle)}`);
  console.log(againstAim('one search letter -> list repainted, against notes_page and one idle frame (aim: <= 2 x command + one frame):', typed, command, frame, 0));
  console.log(againstAim('  the same until the list is in the DOM:', rendered, command, frame, 0));

  // each open beside the command behind it, note_get of the same note from the page, in turn
  const noteGet = () =>
    driver.executeAsyncScript<number>(
      `const [id, done] = arguments; const t0 = performance.now();
       window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: 'note_get', args: { id } })).then(() => done(performance.now() - t0));`,
      bigId,
    );
  const opens: Opened[] = [];
  const gets: number[] = [];
  for (let run = 0; run < 5; run++) {
    if (run % 2) gets.push(await noteGet());
    await click(driver, '[data-notes-list] .card:not([data-note-id="' + bigId + '"])');
    await waitFor(driver, '.note-editor .title-input', 10_000);
    await driver.sleep(500);
    const opened = await withScriptLimit(driver, LONG_SCRIPT_MS, () => openNote(driver, bigId));
    console.log(`  open ${run + 1}: preview's first screen ${ms(opened.firstScreen)}, whole preview ${ms(opened.whole)}, editor's first line ${ms(opened.editor)}`);
    opens.push(opened);
    if (!(run % 2)) gets.push(await noteGet());
  }

  const oneIdle = await driver.executeAsyncScript<number>(
    `const done = arguments[0];
     requestAnimationFrame(() => { const t0 = performance.now(); requestAnimationFrame(() => done(performance.now() - t0)); });`,
  );

  console.log(`open a ${(body.length / 1024).toFixed(0)} KB note in split mode -> preview's first screen painted: ${fmt(opens.map((o) => o.firstScreen))}; whole preview in place: ${fmt(opens.map((o) => o.whole))}; editor painted its first line: ${fmt(opens.map((o) => o.editor))}; its note_get from the page: ${fmt(gets)}; one idle frame: ${oneIdle.toFixed(0)} ms`);
});
