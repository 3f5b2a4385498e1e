// Toasts beside an open dialog, never instead of it, with real keys (xdotool) in the real window:
// the trash at sizes 14 and 28, five restores by Return 0.8 s apart. After each, the dialog has
// the size it needs, no toast lies over it, the stack shows at most a few rows, and the focused
// restore button is drawn inside the window and the dialog, and is what a click at its centre meets.
// ORVANE_E2E_SHOTS=<folder> keeps a screenshot after each restore.
import { describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { MOST_ROWS } from '../src/shared/toastLayout';
import { desktop, eventually, focusOn, framesDrawn, invokeOk, reloadWith, saveShot, text, useApp, waitForDialog } from './harness';

const app = useApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

const NOTES = 8;
const RESTORES = 5;
const APART_MS = 800;

/** The trash as drawn now: its rows, and the label of the row whose restore button has the focus. */
const trash = () =>
  app.driver.executeScript<{ rows: number; focused: string | null; loading: boolean }>(
    `const a = document.activeElement;
     const dialog = document.querySelector('[role="dialog"]');
     return {
       rows: document.querySelectorAll('.trash-row').length,
       focused: a?.dataset.action === 'restore' ? a.closest('.trash-row').querySelector('.trash-label').textContent : null,
       loading: !dialog || !!dialog.querySelector('.body > p.faint:not([data-trash-empty])'),
     };`,
  );

interface Seen {
  zoom: number;
  /** the focused control's box, the window's and the dialog body's (layout px) */
  control: DOMRect;
  window: { width: number; height: number };
  body: DOMRect;
  /** what a click at the control's centre meets: the control or inside it */
  hit: boolean;
  hitWhat: string;
  /** the dialog's panel has the height its content needs, or the whole window's */
  fits: boolean;
  sizes: { panel: number; backdrop: number; bodyScroll: number; bodyClient: number };
  /** toasts over the dialog, rows the stack shows, toasts it holds back */
  over: string[];
  rows: number;
  waiting: number;
}

const seen = () =>
  app.driver.executeScript<Seen>(
    `const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
     const a = document.activeElement;
     const panel = document.querySelector('[role="dialog"]');
     const body = panel.querySelector(':scope > .body');
     const backdrop = panel.parentElement;
     const c = a.getBoundingClientRect();
     const p = panel.getBoundingClientRect();
     const at = document.elementFromPoint(((c.left + c.right) / 2) * zoom, ((c.top + c.bottom) / 2) * zoom);
     const toasts = [...document.querySelectorAll('.stack .toast')];
     const over = toasts.filter((t) => {
       const r = t.getBoundingClientRect();
       return r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top;
     }).map((t) => t.textContent.trim());
     const bodyScroll = body.scrollHeight;
     const bodyClient = body.clientHeight;
     const room = backdrop.getBoundingClientRect().height - 32;
     return {
       zoom,
       control: c.toJSON(),
       window: { width: innerWidth / zoom, height: innerHeight / zoom },
       body: body.getBoundingClientRect().toJSON(),
       hit: !!at && (at === a || a.contains(at)),
       hitWhat: at ? at.outerHTML.slice(0, 120) : 'nothing',
       fits: bodyScroll <= bodyClient + 1 || p.height >= room - 1,
       sizes: { panel: p.height, backdrop: room, bodyScroll, bodyClient },
       over,
       rows: toasts.length,
       waiting: Number(document.querySelector('.stack').dataset.waiting),
     };`,
  );

describe('toasts beside the trash', () => {
  it.each([
    ['vi', 'dark', '14'],
    ['ja', 'light', '28'],
  ] as const)('%s, %s theme, size %s: five restores by Return 0.8 s apart leave the dialog whole and its focus seen', async (language, theme, fontSize) => {
    await invoke('trash_purge_all');
    for (let i = 1; i <= NOTES; i++) {
      const note = await invoke<{ id: string }>('note_create', { input: { title: `Ghi chú ${language} ${fontSize} ${i}` } });
      await invoke('note_delete', { id: note.id });
    }
    await reloadWith(
      app.driver,
      { language, theme, fontSize, activeTab: 'notes', showManagerGreeting: '0' },
      By.css('.notes-view'),
    );
    const keys = await desktop(app);
    await focusOn(app.driver, '.workspace button.trash');
    await keys.key('Return');
    await waitForDialog(app.driver);
    const first = await eventually(trash, (t) => !t.loading && t.rows === NOTES && t.focused !== null);
    expect(first.rows).toBe(NOTES);
    let pressed = 0;
    let toastsMet = 0;
    let shownRows = 0;
    for (let i = 1; i <= RESTORES; i++) {
      // the user's pace: the next Return 0.8 s after the last, or later when the window was slower
      const wait = pressed + APART_MS - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const before = await trash();
      pressed = Date.now();
      await keys.key('Return');
      // what the user sees: one row fewer, and the focus on the restore of the row now at its place
      const after = await eventually(trash, (t) => t.rows === NOTES - i && t.focused !== null && t.focused !== before.focused);
      expect(after.rows).toBe(NOTES - i);
      await framesDrawn(app.driver);
      const s = await seen();
      const context = `restore ${i}: ${JSON.stringify(s)}`;
      expect(s.fits, context).toBe(true);
      expect(s.over, context).toEqual([]);
      expect(s.rows, context).toBeLessThanOrEqual(MOST_ROWS);
      // drawn inside the window and inside the dialog's body as it shows
      expect(s.control.top, context).toBeGreaterThanOrEqual(Math.max(0, s.body.top) - 0.5);
      expect(s.control.bottom, context).toBeLessThanOrEqual(Math.min(s.window.height, s.body.bottom) + 0.5);
      expect(s.control.left, context).toBeGreaterThanOrEqual(Math.max(0, s.body.left) - 0.5);
      expect(s.control.right, context).toBeLessThanOrEqual(Math.min(s.window.width, s.body.right) + 0.5);
      expect(s.hit, context).toBe(true);
      toastsMet = Math.max(toastsMet, s.rows + s.waiting);
      shownRows = Math.max(shownRows, s.rows);
      await saveShot(app.driver, `trash-toasts-${language}-${theme}-${fontSize}-${i}`);
    }
    // the restores' toasts were there the while, shown or waiting
    expect(toastsMet).toBeGreaterThanOrEqual(2);
    await keys.key('Escape');
    // once the trash has closed, what waited shows; where all of it waited, the last restore's
    // toast is among it (whole, or as the line's newest)
    const last = text(language, 'trash.restoreSuccess', { name: `Ghi chú ${language} ${fontSize} ${NOTES - RESTORES + 1}` });
    const shownAfter = () =>
      app.driver.executeScript<{ dialogs: number; messages: string[] }>(
        `return { dialogs: document.querySelectorAll('[role="dialog"]').length,
                  messages: [...document.querySelectorAll('.stack .toast .message')].map((m) => m.textContent) };`,
      );
    const after = await eventually(shownAfter, (a) => a.dialogs === 0 && (shownRows > 0 || a.messages.includes(last)));
    expect(after.messages.length).toBeLessThanOrEqual(MOST_ROWS);
    await saveShot(app.driver, `trash-toasts-closed-${language}-${theme}-${fontSize}`);
  });
});
