// The Markdown preview of the note editor in the real window, for notes of
// about 20 KB, 50 KB and 200 KB: the note opened in split mode until its
// preview is painted, and one key typed in the middle of its text until that
// frame is painted, until the preview shows the key, and the longest frame
// the page drew in the 2 s after it. Prints the figures (medians of several runs).
//
//   cd ui && ORVANE_BIN=$PWD/../build/orvane npx vitest run --config ../bench/page.vitest.config.mjs markdown_preview
import { afterAll, expect, it } from 'vitest';
import { invokeFromPage, startApp, type App } from '../ui/e2e/harness';
import { median, openNote, waitFor, type WebDriver } from './pageBench';

const SIZES = [20_000, 50_000, 200_000];
const OPENS = 5;
const KEYS = 7;
let app: App | undefined;

afterAll(async () => {
  await app?.stop();
});

const WORDS = (
  'dự án mới kế hoạch công việc ghi chú phát triển ứng dụng trò chơi thiết giao diện người dùng kiểm thử lỗi ' +
  'sửa chữa tính năng đề xuất học tập đọc sách viết mã nguồn máy chủ cơ sở dữ liệu hôm nay ngày mai tuần sau ' +
  'tháng này năm ý tưởng sáng tạo đơn giản nhanh chóng hiệu quả project plan task note build release game ' +
  'design interface user test bug fix feature study read book write code server database today idea'
).split(' ');

/** About `size` characters of Markdown: headings, paragraphs, lists, task boxes, code and a table per section. */
function body(size: number): string {
  const parts: string[] = [];
  let length = 0;
  for (let s = 0; length < size; s++) {
    const part =
      `## Phần ${s}\n\nĐoạn **${s}** với _nhấn mạnh_, \`mã\` và [liên kết](https://example.com/${s}). ` +
      `${WORDS.slice(s % 40, (s % 40) + 30).join(' ')}.\n\n- mục một\n- mục hai\n  - mục con\n- [ ] việc ${s}\n- [x] xong ${s}\n\n` +
      '```ts\nconst x = ' + s + ';\nfunction f(a: number) {\n  return a * x;\n}\n```\n\n| a | b |\n|---|---|\n| ' + s + ' | b |\n\n> trích dẫn\n\n';
    parts.push(part);
    length += part.length;
  }
  parts.push('## BENCH-END\n');
  return parts.join('');
}

const fmt = (xs: number[]) => `${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

interface Key {
  /** The key's frame painted. */
  painted: number;
  /** The preview shows the key, painted. */
  shown: number;
  /** The longest gap between two frames in the 2 s after the key. */
  longestFrame: number;
}

/** Types one letter in the middle of the body's text as the text area does; answers its times in ms. */
function typeKey(driver: WebDriver, letter: string): Promise<Key> {
  return driver.executeAsyncScript<Key>(
    `const [letter, done] = arguments;
     const area = document.querySelector('.note-editor .body-input');
     const preview = document.querySelector('.note-editor .preview');
     const mark = 'KEY' + letter + Math.random().toString(36).slice(2, 8);
     const at = area.value.indexOf('\\n', area.value.length >> 1);
     const t0 = performance.now();
     let painted = 0, shown = 0, longest = 0, last = t0;
     const frame = () => {
       const now = performance.now();
       longest = Math.max(longest, now - last);
       last = now;
       if (!shown && preview.textContent.includes(mark)) shown = -1;
       else if (shown === -1) shown = now - t0;
       if (now - t0 < 2000 || (shown <= 0 && now - t0 < 30000)) requestAnimationFrame(frame);
       else done({ painted, shown, longestFrame: longest });
     };
     requestAnimationFrame(() => { painted = performance.now() - t0; last = performance.now(); requestAnimationFrame(frame); });
     area.focus();
     area.setRangeText(' ' + mark, at, at, 'end');
     area.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: letter }));`,
    letter,
  );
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
    const text = body(size);
    const answer = await invokeFromPage(driver, 'note_create', { input: { title: `Ghi chú ${size / 1000} KB`, body: text, isPinned: true } });
    if (!('ok' in answer)) throw new Error(answer.err);
    notes.push({ size: text.length, id: (answer.ok as { id: string }).id });
  }
  await waitFor(driver, '[data-tab=notes]', 30_000);
  await driver.executeScript('document.querySelector("[data-tab=notes]").click()');
  await waitFor(driver, '[data-notes-list] .card', 30_000);
  const smallId = (small as { ok: { id: string } }).ok.id;

  for (const note of notes) {
    const opens: number[] = [];
    for (let run = 0; run < OPENS; run++) {
      await driver.executeScript('document.querySelector(arguments[0]).click()', `[data-note-id="${smallId}"]`);
      await waitFor(driver, '.note-editor .panes.split', 10_000);
      await driver.sleep(400);
      opens.push(await openNote(driver, note.id));
    }
    await driver.sleep(500);
    const keys: Key[] = [];
    for (let k = 0; k < KEYS; k++) {
      keys.push(await typeKey(driver, String.fromCharCode(97 + k)));
      await driver.sleep(300);
    }
    const kb = (note.size / 1024).toFixed(0);
    console.log(`${kb} KB note opened in split mode -> preview painted: ${fmt(opens)}`);
    console.log(`  one key -> its frame painted: ${fmt(keys.map((k) => k.painted))}; preview shows it: ${fmt(keys.map((k) => k.shown))}; longest frame after it: ${fmt(keys.map((k) => k.longestFrame))}`);
  }
});
