// What the page benchmarks share: the words and Markdown bodies they seed,
// running timed code in the page, waiting for an element, the figures of a
// series of runs, and opening a note until its preview's first screen, and
// the whole note, are painted.
import { eventually, type App } from '../ui/e2e/harness';

export type WebDriver = App['driver'];

/** Vietnamese and English words that the seeded titles and bodies are made of. */
export const WORDS = (
  'dự án mới kế hoạch công việc ghi chú phát triển ứng dụng trò chơi thiết giao diện người dùng kiểm thử lỗi ' +
  'sửa chữa tính năng đề xuất học tập đọc sách viết mã nguồn máy chủ cơ sở dữ liệu hôm nay ngày mai tuần sau ' +
  'tháng này năm ý tưởng sáng tạo đơn giản nhanh chóng hiệu quả project plan task note build release game ' +
  'design interface user test bug fix feature study read book write code server database today idea'
).split(' ');

/** About `size` characters of Markdown: headings, paragraphs, lists, task boxes, code and a table per section. */
export function markdownBody(size: number): string {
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

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** One line of figures: the label padded to `width`, then median, min and max in ms. */
export function summary(label: string, values: number[], width: number): string {
  const s = [...values].sort((a, b) => a - b);
  const median = s[Math.floor(s.length / 2)];
  return `${label.padEnd(width)} median ${median.toFixed(1).padStart(7)} ms   min ${s[0].toFixed(1).padStart(7)}   max ${s[s.length - 1].toFixed(1).padStart(7)}`;
}

/** Runs an async function body in the page after the bench's own helper definitions; a throw answers { error }. */
export function runInPage<T>(driver: WebDriver, helpers: string, body: string, ...args: unknown[]): Promise<T> {
  return driver.executeAsyncScript<T>(
    `const done = arguments[arguments.length - 1];
     ${helpers}
     (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`,
    ...args,
  );
}

/** Waits until the page holds an element for the selector (this folder has no WebDriver helpers of its own). */
export async function waitFor(driver: WebDriver, selector: string, ms: number): Promise<void> {
  const found = await eventually(() => driver.executeScript<boolean>('return document.querySelector(arguments[0]) !== null', selector), (v) => v, ms);
  if (!found) throw new Error(`nothing matches ${selector}`);
}

/** A script limit for one long measurement: a 200 KB note's whole preview can take minutes on a loaded machine. */
export const LONG_SCRIPT_MS = 300_000;

/** Runs `measure` under the script limit `ms`, then gives the session its own limit back. */
export async function withScriptLimit<T>(driver: WebDriver, ms: number, measure: () => Promise<T>): Promise<T> {
  const { script } = await driver.manage().getTimeouts();
  await driver.manage().setTimeouts({ script: ms });
  try {
    return await measure();
  } finally {
    await driver.manage().setTimeouts({ script });
  }
}

/** What an open of a note costs, ms from the click, each with two frames passed. */
export interface Opened {
  /** The preview shows the note's first heading and its blocks fill the preview's view. */
  firstScreen: number;
  /** The preview holds the note's last heading: the whole note is in place. */
  whole: number;
  /** The body's editor shows the note's first line (a text area by its value, the editor by its drawn lines). */
  editor: number;
}

/**
 * Clicks the note's card; answers when its preview painted the first screen and the whole note,
 * and when its editor painted the first line.
 * The note starts with the heading "Phần 0" and ends with the heading "BENCH-END".
 */
export function openNote(driver: WebDriver, id: string): Promise<Opened> {
  return driver.executeAsyncScript<Opened>(
    `const [id, done] = arguments;
     const t0 = performance.now();
     const headings = () => [...document.querySelectorAll('.note-editor .preview h2')];
     const whole = () => headings().some((h) => h.textContent === 'BENCH-END');
     const filled = () => {
       const pane = document.querySelector('.note-editor .preview');
       const view = pane && pane.querySelector('.markdown');
       return !!view && headings()[0]?.textContent === 'Phần 0' && (whole() || view.getBoundingClientRect().height >= pane.clientHeight);
     };
     const times = { firstScreen: 0, whole: 0, editor: 0 };
     const painted = (key) => requestAnimationFrame(() => requestAnimationFrame(() => {
       times[key] = performance.now() - t0;
       if (times.firstScreen && times.whole && times.editor) done(times);
     }));
     const editorShows = () => {
       const area = document.querySelector('.note-editor .body-input');
       if (!area) return false;
       if (area.matches('textarea')) return area.value.startsWith('## Phần 0\\n');
       return area.querySelector('.cm-line')?.textContent === '## Phần 0';
     };
     const poll = () => (editorShows() ? painted('editor') : requestAnimationFrame(poll));
     requestAnimationFrame(poll);
     let first = false;
     const watch = new MutationObserver(() => {
       if (!first && filled()) {
         first = true;
         painted('firstScreen');
       }
       if (first && whole()) {
         watch.disconnect();
         painted('whole');
       }
     });
     watch.observe(document.querySelector('.detail-pane'), { childList: true, subtree: true });
     document.querySelector('[data-note-id="' + id + '"]').click();`,
    id,
  );
}

/**
 * In-page helpers every bench uses: `painted()` waits for the frame after a change, `until(test)`
 * for a DOM condition (attribute changes count only with `attributes`), `call(cmd, args)` posts a
 * command without waiting for its answer, and `settled()` waits 300 ms for the page to settle.
 */
export function paintHelpers(options: { attributes: boolean }): string {
  return `
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const until = (test) => new Promise((resolve) => {
    if (test()) return resolve();
    const obs = new MutationObserver(() => { if (test()) { obs.disconnect(); resolve(); } });
    obs.observe(document.body, { childList: true, subtree: true, characterData: true${options.attributes ? ', attributes: true' : ''} });
  });
  const call = (cmd, args) => window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args }));
  // The loads of what was shown before (a tab's counts, a project's tasks) and their repaint are
  // over: an action, or a command sent alone, then waits for nothing else.
  const settled = () => new Promise((r) => setTimeout(r, 300));
`;
}

/**
 * One figure beside what bounds it: the median painted time, the command's round trip and an
 * idle frame, and whether it met the aim "painted <= 2 x command + one frame" for each of the
 * user's `actions` in it.
 */
export function againstAim(label: string, painted: number[], command: number[], frame: number[], width: number, actions = 1): string {
  const p = median(painted);
  const c = median(command);
  const f = median(frame);
  const aim = actions * (2 * c + f);
  return `${label.padEnd(width)} ${p.toFixed(1).padStart(7)} ms | command ${c.toFixed(1).padStart(6)} | idle frame ${f.toFixed(1).padStart(5)} | aim ${aim.toFixed(1).padStart(6)}: ${p <= aim ? 'met' : 'missed'} (${(p / aim).toFixed(2)} x)`;
}
