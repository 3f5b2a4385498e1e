// The date-and-time dialog and the calendar dialog by real keys (xdotool) in the real window: Tab
// goes through the date-and-time dialog in the order its controls are drawn (the day, the time,
// the calendar, the buttons), and the calendar dialog's items are buttons whose focus shows the
// whole title over the grid without moving it.
// ORVANE_E2E_SHOTS=<folder> keeps the screenshots.
import { describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { actOn, desktop, eventually, focusOn, framesDrawn, invokeOk, located, reloadWith, saveShot, text, useApp, waitForDialog, type Desktop } from './harness';

const app = useApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

type Language = 'vi' | 'ja' | 'th';
type Box = { top: number; bottom: number; left: number; right: number };

interface Stop {
  /** numbered the first time it is met, with its tag and name */
  id: string;
  box: Box;
  close: boolean;
}

/** The focused element and where it is drawn in its dialog. */
const stop = () =>
  app.driver.executeScript<Stop>(
    `const a = document.activeElement;
     a.__stop ??= (window.__stops = (window.__stops ?? 0) + 1);
     const name = a.getAttribute('aria-label') ?? a.getAttribute('title') ?? (a.textContent || '').trim().slice(0, 40);
     const r = a.getBoundingClientRect();
     // where it lies in the dialog unrolled, whatever its body has scrolled to bring it into view:
     // the body's content by its scroll, the footer below all of that content
     const panel = a.closest('[role="dialog"]');
     const body = panel?.querySelector(':scope > .body');
     let y = panel ? panel.scrollTop : 0;
     if (body && body.contains(a)) y += body.scrollTop;
     else if (body && a.closest('.footer')) y += body.scrollHeight - body.clientHeight;
     return { id: a.__stop + ' ' + a.tagName.toLowerCase() + ' ' + name, box: { top: r.top + y, bottom: r.bottom + y, left: r.left, right: r.right },
              close: a.matches('[role="dialog"] > .header .close-btn') };`,
  );

/**
 * Presses Tab and waits until the page has seen the key let go, by when the focus has moved:
 * a time field moves between its own parts first, which leaves the focus on it.
 */
async function tab(keys: Desktop): Promise<Stop> {
  const before = await app.driver.executeScript<number>(
    `if (window.__keyups === undefined) { window.__keyups = 0; addEventListener('keyup', () => window.__keyups++, true); }
     return window.__keyups;`,
  );
  await keys.key('Tab');
  await eventually(() => app.driver.executeScript<number>('return window.__keyups'), (n) => n > before);
  return stop();
}

/** Whether `b` is drawn after `a` as one reads: on a row below, or further along the same row. */
function drawnAfter(a: Box, b: Box): boolean {
  const sameRow = Math.abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) < Math.min(a.bottom - a.top, b.bottom - b.top) / 2;
  return sameRow ? b.left > a.left : b.top >= (a.top + a.bottom) / 2;
}

async function show(language: Language, theme: string, fontSize: string, tab: 'notes' | 'projects'): Promise<Desktop> {
  await reloadWith(
    app.driver,
    { language, theme, fontSize, activeTab: tab, showManagerGreeting: '0' },
    By.css(tab === 'notes' ? '.notes-view' : '.projects-view'),
  );
  return desktop(app);
}

const LOOKS = [
  ['vi', 'dark', '14'],
  ['th', 'light', '28'],
] as const;

describe('the date-and-time dialog', () => {
  it.each(LOOKS)('%s, %s theme, size %s: Tab goes in the order the controls are drawn', async (language, theme, fontSize) => {
    const note = await invoke<{ id: string }>('note_create', { input: { title: `Giờ ${language} ${fontSize}`, body: '' } });
    const keys = await show(language, theme, fontSize, 'notes');
    await eventually(
      () => app.driver.executeScript<boolean>(`const c = document.querySelector('[data-note-id="${note.id}"]'); c?.click(); return !!c;`),
      (found) => found,
    );
    await focusOn(app.driver, `.md-toolbar button[aria-label="${text(language, 'markdown.timestamp')}"]`);
    await keys.key('Return');
    await waitForDialog(app.driver);
    await focusOn(app.driver, '[role="dialog"] .date-field .input', true);
    const stops = [await stop()];
    // forward until the dialog's Tab comes round to its header's close button
    for (let presses = 0; !stops.at(-1)!.close; presses++) {
      expect(presses, JSON.stringify(stops)).toBeLessThan(30);
      const next = await tab(keys);
      if (next.id !== stops.at(-1)!.id) stops.push(next);
    }
    await saveShot(app.driver, `datetime-order-${language}-${theme}-${fontSize}`);
    const order = stops.slice(0, -1);
    const named = order.map((s) => s.id.replace(/^\d+ /, ''));
    // the day's field and its clear button, then the time field (named by its label only), then the calendar
    expect(named.slice(0, 4), JSON.stringify(named)).toEqual([
      `input ${text(language, 'date.choose')}`,
      `button ${text(language, 'date.clear')}`,
      'input ',
      `button ${text(language, 'date.prevYear')}`,
    ]);
    for (let i = 1; i < order.length; i++) expect(drawnAfter(order[i - 1].box, order[i].box), JSON.stringify([order[i - 1], order[i]])).toBe(true);
    await keys.key('Escape');
    await eventually(() => app.driver.executeScript<number>(`return document.querySelectorAll('[role="dialog"]').length`), (n) => n === 0);
  });
});

describe('the calendar dialog', () => {
  it.each([
    ['vi', 'dark', '14', 'Thiết kế lại toàn bộ màn chơi cuối cùng của trò chơi'],
    ['ja', 'light', '28', 'ボスAIの行動パターンを作り直す長いタスク名'],
  ] as const)('%s, %s theme, size %s: its items are buttons; the focused one shows its whole title, the grid unmoved', async (language, theme, fontSize, title) => {
    const today = await app.driver.executeScript<number>('const d = new Date(); d.setHours(12, 0, 0, 0); return d.getTime();');
    await invoke('project_create', { input: { name: title, dueAt: today } });
    const keys = await show(language, theme, fontSize, 'projects');
    await focusOn(app.driver, '.topbar [data-action="calendar"]');
    await keys.key('Return');
    await waitForDialog(app.driver);
    const item = `.calendar .day.today .item[aria-label$="${title}"]`;
    await located(app.driver, By.css(item));
    expect(await actOn(app.driver, By.css(item), (el) => el.getAriaRole())).toBe('button');
    expect(await actOn(app.driver, By.css(item), (el) => el.getAccessibleName())).toBe(`${text(language, 'calendar.kind.project')} · ${title}`);
    const look = () =>
      app.driver.executeScript<{ grid: Box; cells: Box[]; item: Box; title: { cut: boolean; text: string }; hit: boolean; focused: boolean }>(
        `const box = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
         const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
         const item = document.querySelector(arguments[0]);
         const t = item.querySelector('.item-title');
         const face = item.querySelector('.face').getBoundingClientRect();
         const at = document.elementFromPoint(((face.left + face.right) / 2) * zoom, ((face.top + face.bottom) / 2) * zoom);
         return { grid: box(document.querySelector('.calendar .grid')), cells: [...document.querySelectorAll('.calendar .day')].map(box),
                  item: box(item), title: { cut: t.scrollWidth > t.clientWidth + 1 || t.scrollHeight > t.clientHeight + 1, text: t.textContent },
                  hit: !!at && item.contains(at), focused: document.activeElement === item };`,
        item,
      );
    const resting = await look();
    if (fontSize === '28') expect(resting.title.cut, 'cut at rest in a narrow cell').toBe(true);
    // by Tab from the toolbar's last button, over the items of the month before it
    await focusOn(app.driver, '.calendar .toolbar .next', true);
    for (let presses = 0; !(await look()).focused; presses++) {
      expect(presses, 'Tab stops before the item').toBeLessThan(10);
      await tab(keys);
    }
    const focused = await eventually(look, (l) => l.focused && !l.title.cut);
    expect(focused.title).toEqual({ cut: false, text: title });
    // the grid, its cells and the item's own place as they were
    expect(focused.grid).toEqual(resting.grid);
    expect(focused.cells).toEqual(resting.cells);
    expect(focused.item).toEqual(resting.item);
    // over the cells around it, seen
    expect(focused.hit).toBe(true);
    await framesDrawn(app.driver);
    await saveShot(app.driver, `calendar-item-${language}-${theme}-${fontSize}`);
    await keys.key('Escape');
    await eventually(() => app.driver.executeScript<number>(`return document.querySelectorAll('[role="dialog"]').length`), (n) => n === 0);
  });
});
