// What a user meets first, in the real window: form controls drawn in the theme's colours
// (judged on the drawn pixels, since the computed colours do not show what the engine
// draws), the dialog focus trap under real key presses, the layout at font size 28 in
// Japanese and Thai, and no weather request while the weather is off.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { located, gone, actOn, eventually, invokeOk, startApp, waitForDialog, type App, reloadWith, animationsDone } from './harness';

let app: App;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

/** Stores settings, reloads the page and waits for the working frame in them. */
const restartWith = (settings: Record<string, string>) => reloadWith(app.driver, settings);

async function openSettings(): Promise<void> {
  const { driver } = app;
  await driver.executeScript(`document.querySelector('[data-action=settings]').click()`);
  await located(driver, By.css('[data-section=appearance]'), 10_000);
  await waitForDialog(driver);
}

async function closeDialogs(): Promise<void> {
  const { driver } = app;
  await driver.executeScript(`document.querySelectorAll('[role=dialog] .footer .btn').forEach((b) => b.click())`);
  await gone(driver, By.css('[role=dialog]'), 10_000);
}

type Rect = { x: number; y: number; w: number; h: number };
type Box = { left: number; right: number; top: number; bottom: number };
/** The top bar at one moment: the window's width in layout pixels, the bar and its buttons and field. */
type BarLayout = { width: number; bar: Box; items: ({ name: string } & Box)[] };
type Rgb = [number, number, number];

/** The window's pixels inside `rect` (screen pixels), as RGB triples. */
async function pixels(rect: Rect): Promise<Rgb[]> {
  // the screenshot shows the last frame drawn: let the page end its transitions and draw the latest scroll first
  await animationsDone(app.driver);
  const png = Buffer.from(await app.driver.takeScreenshot(), 'base64');
  const raw = execFileSync('convert', ['png:-', '-crop', `${rect.w}x${rect.h}+${rect.x}+${rect.y}`, '-depth', '8', 'rgb:-'], {
    input: png,
  });
  const out: Rgb[] = [];
  for (let i = 0; i + 2 < raw.length; i += 3) out.push([raw[i], raw[i + 1], raw[i + 2]]);
  return out;
}

const luminance = ([r, g, b]: Rgb) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
const distance = (a: Rgb, b: Rgb) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));
const hex = (h: string): Rgb => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)) as Rgb;
function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}
function median(colors: Rgb[]): Rgb {
  return [0, 1, 2].map((c) => percentile(colors.map((px) => px[c]), 0.5)) as Rgb;
}

/** The screen rectangle of an element, shrunk by `inset` pixels on every side. */
async function rectOf(selector: string, inset: number): Promise<Rect> {
  return app.driver.executeScript<Rect>(
    `const el = document.querySelector(arguments[0]);
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect();
     const i = arguments[1];
     return { x: Math.round(r.left + i), y: Math.round(r.top + i), w: Math.round(r.width - 2 * i), h: Math.round(r.height - 2 * i) };`,
    selector,
    inset,
  );
}

/** The width an empty field has for text beyond its placeholder, drawn in the field's font (negative: cut). */
function placeholderRoom(selector: string): Promise<number> {
  return app.driver.executeScript<number>(
    `const input = document.querySelector(arguments[0]);
     const s = getComputedStyle(input);
     const span = document.createElement('span');
     span.textContent = input.placeholder;
     span.style.cssText = 'position:absolute;white-space:pre;visibility:hidden';
     span.style.font = s.font;
     span.style.letterSpacing = s.letterSpacing;
     input.parentElement.appendChild(span);
     const text = span.getBoundingClientRect().width;
     span.remove();
     return input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - text;`,
    selector,
  );
}

describe('the frame as a user first meets it', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it.each([
    // theme, its --bg, whether text is light on the field
    ['dark', '#0e1016', true],
    ['light', '#f5f6f9', false],
  ] as const)('draws a select and an unticked checkbox in the %s theme from its colours', async (theme, bg, lightText) => {
    const { driver } = app;
    await restartWith({ theme, showManagerGreeting: '0' });
    expect(await driver.executeScript(`return document.documentElement.dataset.theme`)).toBe(theme);
    await openSettings();
    // toasts of the data sections' loads may lie over the controls: out of the picture
    await driver.executeScript(`document.querySelector('.stack').style.visibility = 'hidden'`);

    const select = await pixels(await rectOf('#settings-language', 3));
    const field = median(select);
    expect(distance(field, hex(bg)), `select drawn ${field}`).toBeLessThan(24);
    const light = select.map(luminance);
    // the option's text stands out from the field: light on dark, or dark on light
    const contrast = lightText ? percentile(light, 0.99) - luminance(field) : luminance(field) - percentile(light, 0.01);
    expect(contrast, 'text contrast on the select').toBeGreaterThan(0.45);

    // inside the border: the greeting switch is off, the rank switch on
    const off = median(await pixels(await rectOf('[data-control=show-greeting]', 4)));
    const on = median(await pixels(await rectOf('[data-control=show-rank]', 4)));
    expect(distance(off, hex(bg)), `unticked box drawn ${off}`).toBeLessThan(24);
    expect(distance(on, off), `ticked ${on} vs unticked ${off}`).toBeGreaterThan(60);
    await closeDialogs();
  });

  it('names the head of the interface font as this system has it, and draws text as the full list would', async () => {
    const { driver } = app;
    await restartWith({ theme: 'dark' });
    // the toolkit's font under the test display is "Sans"; fontconfig says what it stands for
    const system = execFileSync('fc-match', ['-f', '%{family[0]}', 'Sans'], { encoding: 'utf8' });
    const head = await driver.executeScript<string>(
      `return getComputedStyle(document.documentElement).getPropertyValue('--font-head').trim()`,
    );
    expect(head).toBe(`"${system}"`);
    // each text once in the page's font and once in its whole list as written, at a few sizes and
    // weights: the same widths mean the same fonts; a monospace copy of the Latin text shows that the
    // measure tells fonts apart (every CJK font draws those signs one em wide)
    const widths = await driver.executeScript<[number, number, number][]>(`
      const list = '"Segoe UI Variable Text", "Segoe UI", system-ui, -apple-system, "Noto Sans", "Noto Sans Thai", ' +
        '"Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans CJK SC", sans-serif';
      const texts = ['Đang tải dự án… Orvane 2026', 'กำลังโหลดโครงการ', '読み込み中のプロジェクト'];
      const out = [];
      for (const text of texts)
        for (const [size, weight] of [[12, 400], [14, 600], [20, 700]]) {
          const width = (family) => {
            const span = document.createElement('span');
            span.textContent = text;
            span.style.cssText = 'position:absolute;white-space:nowrap;font-size:' + size + 'px;font-weight:' + weight;
            span.style.fontFamily = family;
            document.body.appendChild(span);
            const w = span.getBoundingClientRect().width;
            span.remove();
            return w;
          };
          out.push([width('var(--font)'), width(list), width('monospace')]);
        }
      return out;`);
    widths.forEach(([page, full, mono], i) => {
      expect(page).toBeGreaterThan(0);
      expect(page).toBe(full);
      if (i < 3) expect(mono).not.toBe(page);
    });
  });

  it('keeps Tab and Shift+Tab, pressed on the keyboard, inside the dialog', async () => {
    const { driver } = app;
    await restartWith({ theme: 'dark' });
    await openSettings();
    const env = { ...process.env, DISPLAY: app.display };
    const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvane'], { env, timeout: 10_000 })
      .toString()
      .trim()
      .split('\n');
    execFileSync('xdotool', ['windowfocus', '--sync', windows[0]], { env, timeout: 10_000 });
    const press = (keys: string) => execFileSync('xdotool', ['key', '--delay', '50', keys], { env, timeout: 10_000 });
    const focus = () =>
      driver.executeScript<{ inDialog: boolean; first: boolean; last: boolean; label: string }>(`
        const panel = document.querySelector('[role=dialog]');
        const a = document.activeElement;
        const buttons = [...panel.querySelectorAll('button:not([disabled])')];
        return { inDialog: panel.contains(a), first: a === panel.querySelector('.close-btn'),
                 last: a === buttons[buttons.length - 1], label: a ? a.outerHTML.slice(0, 80) : '' };`);

    // the dialog puts the focus on its first field, not on its close button
    await eventually(
      () => driver.executeScript<string>(`return document.activeElement && document.activeElement.id`),
      (id) => id === 'settings-language',
    );
    await driver.executeScript(`document.querySelector('[role=dialog] .close-btn').focus()`);
    await eventually(focus, (f) => f.first);
    press('shift+Tab');
    expect(await eventually(focus, (f) => f.last), 'Shift+Tab on the first element goes to the last').toMatchObject({
      last: true,
    });
    press('shift+Tab');
    const back = await eventually(focus, (f) => !f.last);
    expect(back.inDialog, `Shift+Tab from the last stays inside: ${back.label}`).toBe(true);
    press('Tab');
    await eventually(focus, (f) => f.last);
    press('Tab');
    expect(await eventually(focus, (f) => f.first), 'Tab on the last element goes to the first').toMatchObject({
      first: true,
    });
    await closeDialogs();
  });

  it.each(['ja', 'th'])('at size 28 in %s keeps the top bar in one row, the project detail and the placeholders inside the window, and the lock card reachable', async (language) => {
    const { driver } = app;
    const created = await invoke<{ project: { id: string } }>('project_create', { input: { name: `Dự án ${language}`, priority: 2 } });
    const projectId = created.project.id;
    await invoke('task_create', { projectId, input: { title: 'Viết ghi chú phát hành', recurrence: 'weekly', dueAt: Date.now() } });
    await restartWith({ language, fontSize: '28', theme: 'dark', activeTab: 'projects' });
    await eventually(
      () => driver.executeScript<string>(`return document.documentElement.style.zoom`),
      (zoom) => zoom === '2',
    );
    // the bar fits itself on the next frames after the layout settled
    const bar = () =>
      driver.executeScript<BarLayout>(`
        const zoom = Number(document.documentElement.style.zoom) || 1;
        const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
        const topbar = document.querySelector('.topbar');
        return {
          width: window.innerWidth / zoom,
          bar: box(topbar),
          items: [...topbar.querySelectorAll('button, input')]
            .filter((el) => getComputedStyle(el).display !== 'none' && el.getClientRects().length > 0)
            .map((el) => ({ name: el.dataset.action || el.dataset.tab || el.className, ...box(el) })),
        };`);
    const inside = (b: BarLayout) => b.items.every((i) => i.left >= 0 && i.right <= b.width + 0.5);
    const layout = await eventually(bar, inside);
    const names = layout.items.map((i) => i.name);
    for (const action of ['calendar', 'new-window', 'pomodoro', 'theme', 'settings', 'projects', 'notes'])
      expect(names).toContain(action);
    for (const item of layout.items) {
      expect(item.left, `${item.name} starts inside the window`).toBeGreaterThanOrEqual(0);
      expect(item.right, `${item.name} ends inside the window (${layout.width} px)`).toBeLessThanOrEqual(layout.width + 0.5);
      // one row: every item lies within the bar's height, and the bar is no taller than two items
      expect(item.top).toBeGreaterThanOrEqual(layout.bar.top);
      expect(item.bottom).toBeLessThanOrEqual(layout.bar.bottom);
    }
    expect(layout.bar.bottom - layout.bar.top).toBeLessThan(2 * 36);

    // the search box shows its whole placeholder, and the project detail lies inside the window
    expect(await placeholderRoom('.topbar .search-box input'), 'search placeholder: room left').toBeGreaterThanOrEqual(0);
    await located(driver, By.css(`[data-project-id="${projectId}"]`), 15_000);
    await driver.executeScript(`document.querySelector('[data-project-id="${projectId}"]').click()`);
    await located(driver, By.css('.detail-pane .task-row'), 15_000);
    const detail = await driver.executeScript<{ right: number; width: number; sideways: boolean; titleWidth: number }>(`
      const zoom = Number(document.documentElement.style.zoom) || 1;
      const workspace = document.querySelector('.workspace.projects-view');
      return { right: document.querySelector('.detail-pane').getBoundingClientRect().right, width: window.innerWidth / zoom,
               sideways: workspace.scrollWidth > workspace.clientWidth + 1,
               titleWidth: document.querySelector('.detail-pane .task-title').getBoundingClientRect().width };`);
    expect(detail.right, 'the detail ends inside the window').toBeLessThanOrEqual(detail.width + 0.5);
    expect(detail.sideways, 'the tab needs no sideways scrolling').toBe(false);
    expect(detail.titleWidth, 'a task title keeps room for words').toBeGreaterThan(120);

    // the season-length buttons stay inside the settings dialog
    await openSettings();
    expect(await placeholderRoom('[data-control=font-stack]'), 'custom font placeholder: room left').toBeGreaterThanOrEqual(0);
    const overflow = await driver.executeScript<number>(`
      const body = document.querySelector('[role=dialog] .body').getBoundingClientRect();
      return Math.max(...[...document.querySelectorAll('[data-months]')].map((b) => b.getBoundingClientRect().right - body.right));`);
    expect(overflow, 'season-length buttons past the dialog body').toBeLessThanOrEqual(0);
    await closeDialogs();

    // the lock screen's card is taller than the window here: all of it can be scrolled to
    await invoke('app_password_enable', { password: 'e2e-look' });
    await invoke('app_lock');
    await located(driver, By.id('unlock-password'), 15_000);
    const card = (scroll: 'top' | 'bottom') =>
      driver.executeScript<{ scrollable: boolean; cardTop: number; cardBottom: number; top: number; bottom: number }>(
        `const screen = document.querySelector('.lock-screen');
         screen.scrollTop = arguments[0] === 'top' ? 0 : screen.scrollHeight;
         const s = screen.getBoundingClientRect();
         const c = screen.querySelector('.card').getBoundingClientRect();
         return { scrollable: screen.scrollHeight > screen.clientHeight, cardTop: c.top, cardBottom: c.bottom, top: s.top, bottom: s.bottom };`,
        scroll,
      );
    const atTop = await card('top');
    expect(atTop.scrollable).toBe(true);
    expect(atTop.cardTop, 'the card starts below the top of the lock screen').toBeGreaterThanOrEqual(atTop.top);
    const atBottom = await card('bottom');
    expect(atBottom.cardBottom, 'the card ends above the bottom once scrolled').toBeLessThanOrEqual(atBottom.bottom);

    expect(await invoke('app_password_verify', { password: 'e2e-look' })).toBe(true);
    await invoke('app_password_disable');
    await restartWith({ language: 'vi', fontSize: '14' });
  });

  it.each(['14', '28'])('at size %s keeps the toasts clear of the open dialog\'s footer button', async (fontSize) => {
    const { driver } = app;
    await restartWith({ fontSize, language: 'vi' });
    await openSettings();
    // switching protection on without a password: an error toast (5 s) each time
    await driver.wait(() => actOn(driver, By.css('[data-control=protection]'), (el) => el.isEnabled()), 10_000);
    // the toasts shown and those waiting for room beside the dialog
    const before = await driver.executeScript<number>(
      `const stack = document.querySelector('.stack'); return stack.querySelectorAll('.toast:not(.line)').length + Number(stack.dataset.waiting)`,
    );
    for (let i = 0; i < 3; i++) await driver.executeScript(`document.querySelector('[data-control=protection]').click()`);
    const clear = () =>
      driver.executeAsyncScript<{ toasts: number; covered: string[]; hit: boolean }>(`
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const button = document.querySelector('[role=dialog] .footer .btn').getBoundingClientRect();
          const toasts = [...document.querySelectorAll('.stack .toast')];
          const covered = toasts.filter((t) => {
            const r = t.getBoundingClientRect();
            return r.left < button.right && r.right > button.left && r.top < button.bottom && r.bottom > button.top;
          }).map((t) => t.textContent.trim());
          const at = document.elementFromPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2);
          const waiting = Number(document.querySelector('.stack').dataset.waiting);
          done({ toasts: toasts.filter((t) => !t.classList.contains('line')).length + waiting, covered, hit: !!at && !!at.closest('[role=dialog] .footer') });
        }));`);
    const seen = await eventually(clear, (c) => c.toasts >= before + 3);
    expect(seen.toasts).toBeGreaterThanOrEqual(before + 3);
    expect(seen.covered, 'toasts over the footer button').toEqual([]);
    // hit testing takes the window's own coordinates, which the zoom leaves apart from the layout's
    if (fontSize === '14') expect(seen.hit, 'a click on the footer button reaches it').toBe(true);
    await closeDialogs();
    await restartWith({ fontSize: '14' });
  });

  it('sends no request to the weather services while the weather is off', async () => {
    const { driver } = app;
    const place = {
      id: 1583992,
      name: 'Da Nang',
      admin1: 'Da Nang',
      country: 'Vietnam',
      countryCode: 'VN',
      latitude: 16.068,
      longitude: 108.212,
      timezone: 'Asia/Ho_Chi_Minh',
    };
    await restartWith({ showGreetingWeather: '0', weatherLocation: JSON.stringify(place) });
    // every request the page makes, by address
    await driver.executeScript(`
      window.__requests = [];
      const real = window.fetch;
      window.fetch = (input, init) => {
        window.__requests.push(String(input instanceof Request ? input.url : input));
        return real(input, init);
      };`);
    const weatherRequests = () =>
      driver.executeScript<string[]>(`return window.__requests.filter((u) => /open-meteo\\.com/.test(u))`);

    await openSettings();
    // the opening's loads have answered once the protection switch is usable
    await driver.wait(() => actOn(driver, By.css('[data-control=protection]'), (el) => el.isEnabled()), 10_000);
    expect(await weatherRequests()).toEqual([]);

    // switched on, the stored place's weather is fetched: the recorder does see such requests
    await driver.executeScript(`document.querySelector('[data-control=show-weather]').click()`);
    const after = await eventually(weatherRequests, (r) => r.length > 0);
    expect(after).toHaveLength(1);
    expect(after[0]).toMatch(/^https:\/\/api\.open-meteo\.com\/v1\/forecast\?latitude=16\.068&/);

    // the place search fills its column rather than sitting centred in it
    const [form, column] = await driver.executeScript<Box[]>(`
      const form = document.querySelector('.place-form');
      return [form, form.parentElement].map((el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; });`);
    expect(form.left).toBeCloseTo(column.left, 0);
    expect(form.right).toBeCloseTo(column.right, 0);
    await closeDialogs();
  });
});
