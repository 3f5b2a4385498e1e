// The first minutes of a new user, in the real window at its default size: where the focus
// lands in forms, confirmations and a new note; Shift+Tab in a list pressed on the keyboard;
// a name typed in the settings and left with Esc; the note editor's toolbar, body and
// backlinks at every interface size; and the contrast of every text drawn on the main screens.
// ORVANE_E2E_SHOTS=<folder> keeps the screenshots (both themes, size 28 in Japanese and Thai).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { located, gone, actOn, clickFresh, editorText, eventually, focusOn, invokeOk, startApp, waitForDialog, type App, saveShot, reloadWith, animationsDone, clickInPage } from './harness';

let app: App;
let noteId = '';

beforeAll(async () => {
  app = await startApp();
  await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
  const note = await invoke<{ id: string }>('note_create', {
    input: { title: 'Kế hoạch', body: '- việc một\n  - việc con\n- việc hai\n' },
  });
  noteId = note.id;
  // a note that links the first, so that the editor shows its backlinks bar
  await invoke('note_create', { input: { title: 'Nhật ký', body: 'xem [[Kế hoạch]]' } });
});

afterAll(async () => {
  await app?.stop();
});

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

const restartWith = (settings: Record<string, string>) => reloadWith(app.driver, settings);

const click = (selector: string) => app.driver.executeScript(`document.querySelector(arguments[0]).click()`, selector);

/** What has the focus: its id, classes, tag and text, enough to tell the elements apart. */
const focused = () =>
  app.driver.executeScript<{ id: string; tag: string; cls: string; text: string; inDialog: boolean }>(`
    const a = document.activeElement;
    return { id: a.id, tag: a.tagName, cls: a.className, text: (a.textContent || '').trim(),
             inDialog: !!a.closest('[role=dialog]') };`);

async function closeDialogs(): Promise<void> {
  const { driver } = app;
  await driver.executeScript(`document.querySelectorAll('[role=dialog] .close-btn').forEach((b) => b.click())`);
  await gone(driver, By.css('[role=dialog]'), 10_000);
}

async function openNote(id: string): Promise<void> {
  const { driver } = app;
  await click('[data-tab=notes]');
  await located(driver, By.css(`[data-note-id="${id}"]`), 15_000);
  await click(`[data-note-id="${id}"]`);
  await located(driver, By.css('.note-editor .body-input'), 15_000);
  await eventually(() => editorText(driver), (v) => v.startsWith('- việc một'));
  // the backlinks come once the note has painted
  await located(driver, By.css('.note-editor .backlinks'), 15_000);
}

const xenv = () => ({ ...process.env, DISPLAY: app.display });
function focusWindow(): void {
  const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvane'], { env: xenv(), timeout: 10_000 })
    .toString()
    .trim()
    .split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', windows[0]], { env: xenv(), timeout: 10_000 });
}
const press = (keys: string) => execFileSync('xdotool', ['key', '--delay', '60', keys], { env: xenv(), timeout: 10_000 });
const typeText = (text: string) => execFileSync('xdotool', ['type', '--delay', '40', '--', text], { env: xenv(), timeout: 30_000 });

const shot = (name: string) => saveShot(app.driver, name);

describe('the focus where the user types', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it('puts it on the name of the project form, on the safe choice of a confirmation and in a new note', async () => {
    const { driver } = app;
    await restartWith({ language: 'vi', fontSize: '14', theme: 'dark', activeTab: 'projects' });
    await click('.new-project');
    await waitForDialog(driver);
    expect(await eventually(focused, (f) => f.id === 'p-name')).toMatchObject({ id: 'p-name', inDialog: true });
    await closeDialogs();

    await openNote(noteId);
    await click('.note-editor [data-action=delete]');
    await waitForDialog(driver);
    const safe = await eventually(focused, (f) => f.inDialog && f.tag === 'BUTTON' && !f.cls.includes('close-btn'));
    expect(safe.cls, 'the confirmation starts on Cancel, not on Delete').not.toContain('btn-danger');
    expect(safe.text).toBe('Hủy');
    await closeDialogs();

    await click('[data-action=new-note]');
    const title = await eventually(focused, (f) => f.cls.includes('title-input'));
    expect(title.tag).toBe('INPUT');
    // the given name is selected: what the user types replaces it
    focusWindow();
    typeText('Ghi nhanh');
    await eventually(
      () => driver.executeScript<string>(`return document.querySelector('.note-editor .title-input').value`),
      (v) => v === 'Ghi nhanh',
    );
  });

  it('outdents a list line on Shift+Tab pressed on the keyboard, and keeps the focus in the text', async () => {
    const { driver } = app;
    await openNote(noteId);
    // the caret into "  - việc con", the second line, by keys
    await clickFresh(driver, By.css('.note-editor .body-input .cm-content'));
    focusWindow();
    press('ctrl+Home');
    press('Down');
    press('End');
    press('shift+Tab');
    const after = await eventually(
      async () => ({
        value: await editorText(driver),
        inText: await driver.executeScript<boolean>(`return document.activeElement === document.querySelector('.note-editor .body-input .cm-content')`),
      }),
      (s) => !s.value.includes('  - việc con'),
    );
    expect(after.value.split('\n').slice(0, 3)).toEqual(['- việc một', '- việc con', '- việc hai']);
    expect(after.inText, 'the focus stays in the note body').toBe(true);
  });

  it('indents a new list item on Tab and keeps what is typed after it', async () => {
    const { driver } = app;
    await click('[data-action=new-note]');
    await eventually(focused, (f) => f.cls.includes('title-input'));
    await clickFresh(driver, By.css('.note-editor .body-input .cm-content'));
    focusWindow();
    typeText('- a');
    press('Return');
    press('Tab');
    typeText('b');
    press('Return');
    press('Tab');
    typeText('c');
    press('shift+Tab');
    typeText('d');
    const body = await eventually(() => editorText(driver), (v) => v.endsWith('d'));
    expect(body).toBe('- a\n  - b\n  - cd');
  });

  it('goes from the notes list to the editor in one Tab, and along the list with the arrows', async () => {
    const { driver } = app;
    await click('[data-tab=notes]');
    await located(driver, By.css('[data-notes-list] .card'), 15_000);
    const cards = () =>
      driver.executeScript<string[]>(`return [...document.querySelectorAll('[data-notes-list] .card')].map((c) => c.dataset.noteId)`);
    const ids = await eventually(cards, (c) => c.length >= 3);
    await driver.executeScript(`document.querySelector('[data-notes-list] .card').focus()`);
    focusWindow();
    const on = () =>
      driver.executeScript<{ note: string | null; pin: boolean; editor: boolean }>(`
        const a = document.activeElement;
        return { note: a.closest('.card-wrap')?.querySelector('.card')?.dataset.noteId ?? null,
                 pin: a.dataset.action === 'card-pin', editor: !!a.closest('.note-editor') };`);
    press('Down');
    expect(await eventually(on, (f) => f.note === ids[1])).toMatchObject({ note: ids[1], pin: false });
    press('Right');
    expect(await eventually(on, (f) => f.pin)).toMatchObject({ note: ids[1], pin: true });
    press('Left');
    press('End');
    expect(await eventually(on, (f) => f.note === ids[ids.length - 1])).toMatchObject({ pin: false });
    press('Home');
    expect(await eventually(on, (f) => f.note === ids[0])).toMatchObject({ pin: false });
    // Enter opens the focused note, as a click does
    press('Down');
    press('Return');
    await located(driver, By.css(`[data-note-id="${ids[1]}"].selected`), 10_000);
    press('Tab');
    expect(await eventually(on, (f) => f.editor), 'one Tab from the list reaches the editor').toMatchObject({ editor: true });
    // and Shift+Tab comes back to the note that is open, the list's one stop
    press('shift+Tab');
    expect(await eventually(on, (f) => f.note !== null)).toMatchObject({ note: ids[1], pin: false });
  });

  it('keeps a name typed in the settings when the dialog is left with Esc', async () => {
    const { driver } = app;
    await click('[data-action=settings]');
    await waitForDialog(driver);
    await located(driver, By.css('#settings-manager'), 10_000);
    await driver.executeScript(`const el = document.querySelector('#settings-manager'); el.scrollIntoView(); el.focus(); el.select();`);
    focusWindow();
    typeText('Admin Orvane');
    press('Escape');
    await gone(driver, By.css('[role=dialog]'), 10_000);
    const stored = await eventually(
      () => invoke<Record<string, string>>('settings_get_all'),
      (s) => s.projectManagerName === 'Admin Orvane',
    );
    expect(stored.projectManagerName).toBe('Admin Orvane');
    await click('[data-action=settings]');
    await waitForDialog(driver);
    expect(await driver.executeScript(`return document.querySelector('#settings-manager').value`)).toBe('Admin Orvane');
    await closeDialogs();
  });
});

type Box = { name: string; left: number; right: number; top: number; bottom: number };
type EditorFit = {
  width: number;
  height: number;
  toolbarScrolls: boolean;
  items: Box[];
  body: Box;
  editor: Box;
  lineHeight: number;
  backlinks: Box | null;
};

// Rects and the window's size in the zoomed page's pixels.
const editorFit = () =>
  app.driver.executeScript<EditorFit>(`
    const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
    const box = (el, name) => { const r = el.getBoundingClientRect();
      return { name, left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    const bar = document.querySelector('.md-toolbar');
    const items = [...bar.querySelectorAll('button'), document.querySelector('[data-save-label]')]
      .map((el) => box(el, el.getAttribute('aria-label') || el.textContent.trim()));
    const body = document.querySelector('.note-editor .body-input');
    const links = document.querySelector('.note-editor .backlinks');
    return { width: window.innerWidth / zoom, height: window.innerHeight / zoom,
             toolbarScrolls: bar.scrollWidth > bar.clientWidth + 1,
             items, body: box(body, 'body'), editor: box(document.querySelector('.note-editor'), 'editor'), lineHeight: parseFloat(getComputedStyle(body).lineHeight),
             backlinks: links ? box(links, 'backlinks') : null };`);

describe('the note editor at every size', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it.each([
    ['vi', '14'],
    ['vi', '20'],
    ['vi', '28'],
    ['ja', '28'],
    ['th', '28'],
  ])('in %s at size %s shows every toolbar button, the save state and ten lines of the body', async (language, fontSize) => {
    const { driver } = app;
    await restartWith({ language, fontSize, theme: 'dark', activeTab: 'notes' });
    const rect = await driver.manage().window().getRect();
    expect([rect.width, rect.height]).toEqual([1180, 760]);
    await openNote(noteId);
    // the editor scrolled to its end, as the user would to write in a window too low for all of it
    await driver.executeScript(`const ed = document.querySelector('.note-editor'); ed.scrollTop = ed.scrollHeight;`);
    const fit = await editorFit();
    await shot(`editor-${language}-${fontSize}`);
    expect(fit.toolbarScrolls, 'the toolbar needs no sideways scrolling').toBe(false);
    const outside = fit.items.filter((b) => b.left < -0.5 || b.right > fit.width + 0.5 || b.right - b.left < 1);
    expect(outside.map((b) => b.name), `inside ${fit.width} px`).toEqual([]);
    expect(fit.items.at(-1)!.name, 'the save state is shown').toMatch(/\S/);
    const visible = Math.min(fit.body.bottom, fit.editor.bottom, fit.height) - Math.max(fit.body.top, fit.editor.top, 0);
    expect(visible / fit.lineHeight, 'lines of the body in view').toBeGreaterThanOrEqual(10);
    expect(fit.backlinks, 'the backlinks bar shows').not.toBeNull();
    expect(fit.backlinks!.top, 'the backlinks bar lies below the text, not over it').toBeGreaterThanOrEqual(fit.body.bottom - 0.5);
    // the toolbar is reached again by scrolling back
    await driver.executeScript(`document.querySelector('.note-editor').scrollTop = 0`);
  });
});

type Failure = { text: string; ratio: number; need: number; color: string; background: string; size: number };

// Walks every drawn text of the page and compares its colour with the colour behind it: the
// backgrounds of its ancestors, composed with their alpha and opacity down to the page's own.
const CONTRAST_SCAN = `
  // rgb()/rgba(), and color(srgb ...) that color-mix() computes to
  const parse = (c) => {
    const srgb = /color\\(srgb ([^)]+)\\)/.exec(c);
    if (srgb) {
      const p = srgb[1].split(/[\\s\\/]+/).filter(Boolean).map(Number);
      return [p[0] * 255, p[1] * 255, p[2] * 255, p.length > 3 ? p[3] : 1];
    }
    const m = /rgba?\\(([^)]+)\\)/.exec(c);
    // another space (oklab while a colour is in transition): the text is left out
    if (!m) return null;
    const p = m[1].split(/[\\s,\\/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const page = parse(getComputedStyle(document.body).backgroundColor);
  // The element and its ancestors, each with its background and opacity. An element drawn at
  // opacity o is composed over what lies behind it at o: its text and its own background reach
  // the eye mixed with that backdrop. Above an opaque background nothing else shows, unless an
  // opacity there lets the backdrop through.
  const behind = (el) => {
    const layers = [];
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const s = getComputedStyle(e);
      const gradient = s.backgroundImage !== 'none' && !s.backgroundImage.startsWith('url(');
      layers.push({ color: parse(s.backgroundColor), gradient, opacity: parseFloat(s.opacity) });
    }
    let k = layers.findIndex((l) => l.color && l.color[3] >= 1 && !l.gradient);
    if (k < 0) k = layers.length - 1;
    const used = layers.slice(k).some((l) => l.opacity < 1) ? layers : layers.slice(0, k + 1);
    if (used.some((l) => l.gradient || !l.color)) return { unknown: true };
    // the pixel once layer i and what it holds on the way to the text are drawn onto B
    const draw = (i, B, ink) => {
      const withBack = over(used[i].color, B);
      const content = i === 0 ? (ink ? over(ink, withBack) : withBack) : draw(i - 1, withBack, ink);
      const o = used[i].opacity;
      return [0, 1, 2].map((c) => content[c] * o + B[c] * (1 - o)).concat(1);
    };
    return { base: draw(used.length - 1, page, null), ink: (fg) => draw(used.length - 1, page, fg) };
  };
  const failures = [];
  let checked = 0;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || seen.has(el) || !node.textContent.trim()) continue;
    seen.add(el);
    if (el.closest('[disabled], [aria-hidden=true], option, script, style, .sr-only')) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1 || r.bottom < 0 || r.right < 0 || r.top > innerHeight || r.left > innerWidth) continue;
    const s = getComputedStyle(el);
    if (s.visibility !== 'visible') continue;
    const back = behind(el);
    if (back.unknown) continue;
    const fg = parse(s.color);
    if (!fg) continue;
    const color = back.ink(fg);
    const size = parseFloat(s.fontSize);
    const bold = parseInt(s.fontWeight, 10) >= 700;
    // large text: 18 pt (24 px), or 14 pt (18.66 px) in bold
    const need = size >= 24 || (bold && size >= 14 * 4 / 3) ? 3 : 4.5;
    const value = ratio(color, back.base);
    checked++;
    if (value + 0.005 < need)
      failures.push({ text: node.textContent.trim().slice(0, 40), ratio: Math.round(value * 100) / 100, need,
                      color: s.color, background: 'rgb(' + back.base.slice(0, 3).map(Math.round).join(',') + ')', size });
  }
  return { checked, failures };`;

describe('contrast of the drawn texts', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  /** Gold (three finished priority-1 projects), so the ranks behind are passed and the gold texts show; a project, a task and a note on today's calendar. */
  async function goldWithToday(): Promise<void> {
    const rank = await invoke<{ tierIndex: number }>('rank_status');
    if (rank.tierIndex >= 2) return;
    const today = new Date();
    today.setHours(12, 0, 0, 0);
    for (const n of [1, 2, 3]) await invoke('project_create', { input: { name: `Vàng ${n}`, priority: 1, progress: 100 } });
    const due = await invoke<{ project: { id: string } }>('project_create', {
      input: { name: 'Hạn hôm nay', priority: 2, progress: 20, dueAt: today.getTime() },
    });
    await invoke('task_create', { projectId: due.project.id, input: { title: 'Việc hôm nay', dueAt: today.getTime() } });
  }

  /**
   * For one run: a done task today and a task on the first day of the next month (the grid's six
   * weeks always show that day), a note of the due project (its detail's notes link), a note
   * with links and a code block (the preview) and today's untitled journal. `drop` takes them away again, so that
   * the calendar of the cases after this one holds only what it held before.
   */
  async function runExtras(): Promise<{ linksNote: string; drop: () => Promise<void> }> {
    const today = new Date();
    today.setHours(12, 0, 0, 0);
    const projects = await invoke<{ id: string; name: string }[]>('projects_list', { filter: {} });
    const due = projects.find((p) => p.name === 'Hạn hôm nay')!;
    const done = await invoke<{ id: string }>('task_create', { projectId: due.id, input: { title: 'Việc xong', dueAt: today.getTime() } });
    await invoke('task_set_done', { id: done.id, done: true });
    const next = new Date(today.getFullYear(), today.getMonth() + 1, 1, 12);
    const later = await invoke<{ id: string }>('task_create', { projectId: due.id, input: { title: 'Tháng sau', dueAt: next.getTime() } });
    const own = await invoke<{ id: string }>('note_create', { input: { title: 'Ghi chú dự án', projectId: due.id } });
    const links = await invoke<{ id: string }>('note_create', {
      input: { title: 'Liên kết', body: 'Xem [trang](https://example.org) và [[Kế hoạch]].\n\n```\nnpm run build\n```\n' },
    });
    const journal = await invoke<{ id: string }>('note_daily');
    // a card whose date is past, to be shown selected (its red on the accent's tint)
    const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1, 12);
    const late = await invoke<{ project: { id: string } }>('project_create', {
      input: { name: 'Quá hạn', priority: 2, progress: 10, dueAt: yesterday.getTime() },
    });
    return {
      linksNote: links.id,
      drop: async () => {
        await invoke('project_delete', { id: late.project.id });
        await invoke('trash_purge', { entity: 'project', id: late.project.id });
        for (const id of [done.id, later.id]) await invoke('task_delete', { id });
        for (const id of [own.id, links.id, journal.id]) {
          await invoke('note_delete', { id });
          await invoke('trash_purge', { entity: 'note', id });
        }
      },
    };
  }

  it.each(['light', 'dark'])('reaches 4.5 : 1 (3 : 1 for large text) on the main screens in the %s theme', async (theme) => {
    const { driver } = app;
    // a season that ends within days: the rank chip shows its days left too
    await restartWith({ language: 'vi', fontSize: '14', theme, activeTab: 'projects' });
    await invoke('project_create', { input: { name: `Dự án ${theme}`, priority: 1, progress: 40 } });
    await goldWithToday();
    const extras = await runExtras();
    await restartWith({});
    const results: { screen: string; checked: number; failures: Failure[] }[] = [];
    const scan = async (screen: string) => {
      await animationsDone(driver);
      const r = await driver.executeScript<{ checked: number; failures: Failure[] }>(CONTRAST_SCAN);
      results.push({ screen, ...r });
      await shot(`contrast-${theme}-${screen}`);
    };
    await located(driver, By.css('[data-rank-chip]'), 20_000);
    await scan('projects');
    const cardId = async (name: string) => {
      const card = By.xpath(`//*[@data-project-id][.//*[text()='${name}']]`);
      await located(driver, card, 15_000);
      return actOn(driver, card, (el) => el.getAttribute('data-project-id'));
    };
    // selected cards: one overdue, one finished (its green "done" badge)
    for (const [name, screen] of [['Quá hạn', 'projects-overdue-selected'], ['Vàng 1', 'projects-done-selected']]) {
      await click(`[data-project-id="${await cardId(name)}"]`);
      await located(driver, By.xpath(`//*[contains(@class, 'card') and contains(@class, 'selected')][.//*[text()='${name}']]`), 15_000);
      await scan(screen);
    }
    const dueId = await cardId('Hạn hôm nay');
    await click(`[data-project-id="${dueId}"]`);
    await located(driver, By.css('.notes-link'), 15_000);
    await scan('project-detail');
    await openNote(noteId);
    await scan('notes');
    await click(`[data-note-id="${extras.linksNote}"]`);
    await click('[data-mode=preview]');
    await located(driver, By.css('.note-editor .preview a'), 15_000);
    // a code block's copy button, at rest
    await located(driver, By.css('.note-editor .preview .code-copy'), 15_000);
    await scan('note-preview');
    await click('[data-mode=write]');
    await click('[data-action=settings]');
    await waitForDialog(driver);
    await scan('settings');
    await driver.executeScript(`document.querySelector('[data-section=rank]').scrollIntoView({ block: 'start' })`);
    await located(driver, By.css('[data-rank-box]'), 15_000);
    await scan('settings-rank');
    await closeDialogs();

    // the rank dialog, each of its tabs once its loads have answered
    await click('[data-rank-chip]');
    await located(driver, By.css('[data-rank-dialog] [data-roadmap]'), 15_000);
    await located(driver, By.css('[data-rank-dialog] [data-recent] .award-row'), 15_000);
    await scan('rank-overview');
    const ready: Record<string, string> = {
      goals: '[data-rank-dialog] [data-goal]',
      seasons: '[data-rank-dialog] [data-season-detail] .detail-title',
      scoring: '[data-rank-dialog] table',
    };
    for (const [tab, selector] of Object.entries(ready)) {
      await click(`[data-rank-tab=${tab}]`);
      await located(driver, By.css(selector), 15_000);
      await scan(`rank-${tab}`);
    }
    await closeDialogs();

    await click('[data-action=calendar]');
    await located(driver, By.css('.calendar .day.today .item.project'), 15_000);
    await located(driver, By.css('.calendar .day.today .item.task.done'), 15_000);
    await located(driver, By.css('.calendar .day.outside .item.task'), 15_000);
    await located(driver, By.css('.calendar .day.today .item.note'), 15_000);
    // every entry has a label, the untitled journal too
    const titles = await driver.executeScript<string[]>(
      `return [...document.querySelectorAll('.calendar .item-title')].map((t) => t.textContent.trim())`,
    );
    expect(titles.filter((t) => t === '')).toEqual([]);
    await scan('calendar');
    await closeDialogs();

    await restartWith({ showManagerGreeting: '1' });
    await located(driver, By.css('[data-greeting] .rank-label'), 15_000);
    await scan('greeting');
    await closeDialogs();
    await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
    await extras.drop();

    for (const r of results) expect(r.checked, `${r.screen}: texts checked`).toBeGreaterThan(r.screen.startsWith('rank-') ? 8 : 20);
    const failures = results.flatMap((r) => r.failures.map((f) => ({ screen: r.screen, ...f })));
    if (failures.length > 0) console.log(JSON.stringify(failures, null, 1));
    expect(failures).toEqual([]);
  });
});

describe('dialogs at the default size', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  const scrolls = () =>
    app.driver.executeScript<{ down: boolean; sideways: boolean }>(`
      const body = document.querySelector('[role=dialog] .body');
      return { down: body.scrollHeight > body.clientHeight + 1, sideways: body.scrollWidth > body.clientWidth + 1 };`);

  it('shows the calendar\'s six weeks and legend without scrolling', async () => {
    const { driver } = app;
    await restartWith({ language: 'vi', fontSize: '14', theme: 'dark' });
    await click('[data-action=calendar]');
    await waitForDialog(driver);
    await located(driver, By.css('[role=dialog] .legend'), 10_000);
    expect(await scrolls()).toEqual({ down: false, sideways: false });
    await closeDialogs();
  });

  it('wraps a long unbroken name in a confirmation instead of scrolling sideways', async () => {
    const { driver } = app;
    const long = 'Tên'.padEnd(150, 'x');
    const note = await invoke<{ id: string }>('note_create', { input: { title: long, body: '' } });
    await restartWith({ activeTab: 'notes' });
    await located(driver, By.css(`[data-note-id="${note.id}"]`), 15_000);
    await click(`[data-note-id="${note.id}"]`);
    await eventually(
      () => driver.executeScript<string>(`return document.querySelector('.note-editor .title-input').value`),
      (v) => v === long,
    );
    await click('.note-editor [data-action=delete]');
    await waitForDialog(driver);
    expect(await scrolls()).toMatchObject({ sideways: false });
    await closeDialogs();
    await invoke('note_delete', { id: note.id });
  });
});

describe('screenshots of the changed screens', () => {
  it.runIf(!!process.env.ORVANE_E2E_SHOTS).each([
    ['ja', 'light'],
    ['ja', 'dark'],
    ['th', 'light'],
    ['th', 'dark'],
  ])('%s, %s theme, size 28', async (language, theme) => {
    const { driver } = app;
    await restartWith({ language, fontSize: '28', theme, activeTab: 'notes' });
    await openNote(noteId);
    await shot(`notes-${language}-${theme}-28`);
    await click('.note-editor [data-action=delete]');
    await waitForDialog(driver);
    await shot(`confirm-${language}-${theme}-28`);
    await closeDialogs();
    await click('[data-tab=projects]');
    await click('.new-project');
    await waitForDialog(driver);
    await shot(`project-form-${language}-${theme}-28`);
    await closeDialogs();
    await click('[data-action=calendar]');
    await waitForDialog(driver);
    await shot(`calendar-${language}-${theme}-28`);
    await closeDialogs();
    await click('.workspace button.trash');
    await waitForDialog(driver);
    await shot(`trash-${language}-${theme}-28`);
    await closeDialogs();
    await click('[data-rank-chip]');
    await located(driver, By.css('[data-rank-dialog] [data-roadmap]'), 15_000);
    await shot(`rank-${language}-${theme}-28`);
    await click('[data-rank-tab=goals]');
    await located(driver, By.css('[data-rank-dialog] [data-goal]'), 15_000);
    await driver.executeScript(`document.querySelector('[data-achievement]').scrollIntoView({ block: 'start' })`);
    await shot(`rank-goals-${language}-${theme}-28`);
    await closeDialogs();
    await click('[data-action=settings]');
    await waitForDialog(driver);
    await driver.executeScript(`document.querySelector('[data-section=rank]').scrollIntoView({ block: 'start' })`);
    await shot(`settings-rank-${language}-${theme}-28`);
    await closeDialogs();
  });
});

// The task list, the board and the notes list draw only the rows near their view, measuring
// those they draw: at size 28, in scripts whose lines run taller, the rows in view must still
// follow one another with the list's gap, none overlapping and no hole, also after a scroll.
describe('long lists at size 28', () => {
  const long = (i: number) =>
    i % 7 === 0
      ? `長いタスク名 ${i} งานที่มีชื่อยาวมากจนต้องขึ้นบรรทัดใหม่ ${'ข้อความ '.repeat(6)}`
      : i % 3 === 0
        ? `タスク ${i} งาน ${i}`
        : `Task ${i}`;

  /** Gaps between neighbouring rows of `selector` in the scroller's view (or all drawn ones), as multiples of the list's own gap. */
  const gapsInView = (selector: string, scroller: string, all = false) =>
    app.driver.executeScript<number[]>(
      `const v = document.querySelector(arguments[1]).getBoundingClientRect();
       const rows = [...document.querySelectorAll(arguments[0])].filter((r) => {
         const b = r.getBoundingClientRect(); return arguments[2] || (b.bottom > v.top && b.top < v.bottom);
       });
       const scale = rows.length ? rows[0].getBoundingClientRect().height / rows[0].offsetHeight : 1;
       const gap = parseFloat(getComputedStyle(rows[0].parentElement).rowGap) * scale;
       // neighbours in the markup only: a group heading between two notes sticks elsewhere
       return rows.slice(1).flatMap((r, i) => rows[i].nextElementSibling !== r ? [] :
         [Math.round(((r.getBoundingClientRect().top - rows[i].getBoundingClientRect().bottom) / gap) * 10) / 10]);`,
      selector,
      scroller,
      all,
    );
  const scroll = (scroller: string, fraction: number) =>
    app.driver.executeAsyncScript(
      `const [sel, f, done] = arguments; const s = document.querySelector(sel);
       s.scrollTop = (s.scrollHeight - s.clientHeight) * f;
       requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`,
      scroller,
      fraction,
    );

  beforeAll(async () => {
    const project = await invoke<{ project: { id: string } }>('project_create', { input: { name: 'リスト รายการ' } });
    await app.driver.executeAsyncScript(
      `const [id, titles, done] = arguments;
       const call = (cmd, args) => window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args }));
       (async () => {
         for (const title of titles) await call('task_create', { projectId: id, input: { title } });
         for (let i = 0; i < 80; i++)
           await call('note_create', { input: { title: 'ノート ' + i + ' บันทึก', body: i % 4 === 0 ? 'ข้อความยาว '.repeat(30) : 'x', noteDate: Date.UTC(2026, Math.floor(i / 20), 1 + (i % 20)) } });
       })().then(() => done(), (e) => done(String(e)));`,
      project.project.id,
      Array.from({ length: 120 }, (_, i) => long(i)),
    );
  });

  it.each([
    ['ja', 'light'],
    ['ja', 'dark'],
    ['th', 'light'],
    ['th', 'dark'],
  ])('%s, %s theme: the task list, the board and the notes list', async (language, theme) => {
    const { driver } = app;
    await restartWith({ language, fontSize: '28', theme, activeTab: 'projects' });
    // the list draws the cards near its view: it is scrolled on until the project's card is drawn, then picked
    const card = await eventually(
      () =>
        driver.executeScript<boolean>(`
          const found = [...document.querySelectorAll('.project-card')].find((c) => c.textContent.includes('リスト'));
          const list = document.querySelector('.list-pane .scroll-list');
          if (found) found.click();
          else if (list) list.scrollTop = list.scrollTop + list.clientHeight >= list.scrollHeight - 1 ? 0 : list.scrollTop + list.clientHeight / 2;
          return !!found;`),
      (found) => found,
      20_000,
    );
    expect(card).toBe(true);
    await eventually(() => driver.executeScript<number>(`return document.querySelectorAll('.task-row').length`), (n) => n > 0, 20_000);
    for (const at of [0.5, 0.9]) {
      await scroll('.project-detail', at);
      const gaps = await eventually(() => gapsInView('.task-row', '.project-detail'), (g) => g.length > 0 && g.every((x) => x === 1), 10_000);
      expect(gaps.length, 'several rows in view').toBeGreaterThan(0);
      expect(gaps.every((x) => x === 1), `rows follow with one gap: ${gaps}`).toBe(true);
    }
    await shot(`tasks-${language}-${theme}-28`);
    await scroll('.project-detail', 0);
    await click('.task-board .view-board');
    await eventually(() => driver.executeScript<number>(`return document.querySelectorAll('.column .card').length`), (n) => n > 0);
    await scroll('.project-detail', 0.5);
    const cardGaps = await eventually(() => gapsInView('.column[data-column="todo"] .card', '.project-detail'), (g) => g.length > 0 && g.every((x) => x === 1), 10_000);
    expect(cardGaps.length, 'several cards in view').toBeGreaterThan(0);
    expect(cardGaps.every((x) => x === 1), `cards follow with one gap: ${cardGaps}`).toBe(true);
    await shot(`board-${language}-${theme}-28`);
    await click('.task-board .view-list');

    await click('[data-tab=notes]');
    await eventually(() => driver.executeScript<number>(`return document.querySelectorAll('[data-notes-list] .card').length`), (n) => n > 0, 20_000);
    // At size 28 the notes list's view holds about one card: the drawn ones around it are checked.
    await scroll('[data-notes-list]', 0.6);
    const noteGaps = await eventually(
      () => gapsInView('[data-notes-list] .card-wrap', '[data-notes-list]', true),
      (g) => g.length > 0 && g.every((x) => x === 1),
      10_000,
    );
    expect(noteGaps.length, 'several notes in view').toBeGreaterThan(0);
    expect(noteGaps.every((x) => x === 1), `notes follow with one gap: ${noteGaps}`).toBe(true);
    // Scrolled to the end, the last loaded note is drawn last, with no spacer after it.
    await scroll('[data-notes-list]', 1);
    const end = await eventually(
      () =>
        driver.executeScript<{ last: string | null; rows: string | null; loaded: number; trailing: boolean }>(
          `const rows = document.querySelector('[data-notes-list] .note-rows');
           return { last: rows.lastElementChild?.getAttribute('aria-rowindex') ?? null, rows: rows.getAttribute('aria-rowcount'),
                    loaded: rows.querySelectorAll('.card-wrap').length, trailing: rows.lastElementChild?.classList.contains('gap') ?? false }`,
        ),
      (e) => e.last !== null && e.last === e.rows,
      10_000,
    );
    expect(end.last).toBe(end.rows);
    expect(end.trailing).toBe(false);
    await shot(`notes-list-${language}-${theme}-28`);
  });
});

describe('the search field and the categories at size 28', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it.each(['vi', 'en', 'ja', 'ko', 'zh', 'fr', 'de', 'ru', 'th', 'ms', 'id'])('in %s keep room for a query and several categories', async (language) => {
    const { driver } = app;
    await restartWith({ language, fontSize: '28', theme: 'light', activeTab: 'projects' });
    await located(driver, By.css('.category-sidebar .list .item'), 15_000);
    focusWindow();
    // each read below answers null (or false) while what it reads is not drawn, and is made again
    const inSearch = await focusOn(driver, '.search-box input');
    expect(inSearch).toBe(true);
    typeText('hello world');
    const typed = await eventually(
      () => driver.executeScript<string | null>(`return document.querySelector('.search-box input')?.value ?? null`),
      (v) => v === 'hello world',
    );
    expect(typed).toBe('hello world');
    await located(driver, By.css('.search-box .clear'), 10_000);
    // the bar fits itself again after the clear button came, and the sidebar's rows come with
    // their load: measured until both have settled (a loaded machine takes more than two frames)
    const measure = () =>
      driver.executeScript<{ room: number; em: number; rows: number } | null>(`
      const input = document.querySelector('.search-box input');
      const box = document.querySelector('.category-sidebar');
      const listEl = document.querySelector('.category-sidebar .list');
      if (!input || !box || !listEl) return null;
      const s = getComputedStyle(input);
      const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      box.scrollTop = 0;
      const v = box.getBoundingClientRect();
      const list = listEl.getBoundingClientRect();
      const top = Math.max(v.top, list.top), bottom = Math.min(v.bottom, list.bottom);
      const rows = [...document.querySelectorAll('.category-sidebar .list .item')].filter((r) => {
        const b = r.getBoundingClientRect(); return b.top >= top - 1 && b.bottom <= bottom + 1;
      }).length;
      return { room, em: parseFloat(s.fontSize), rows };`);
    const m = (await eventually(measure, (r) => r !== null && r.room >= 6 * r.em && r.rows >= 2))!;
    // about ten Latin characters of a query, and more than one category row in view
    expect(m.room, `${language}: text room of the search field`).toBeGreaterThanOrEqual(6 * m.em);
    expect(m.rows, `${language}: category rows in view`).toBeGreaterThanOrEqual(2);
    await actOn(driver, By.css('.search-box .clear'), (el) => clickInPage(driver, el));
  });
});
