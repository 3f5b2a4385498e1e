// The frame stays put: at every interface size, whatever gets the focus by Tab, only the panes
// scroll; the root and the frame never do, and the top bar stays at the window's top. The note
// editor at the largest size shows lines of its body when a note opens.
// ORVANE_E2E_SHOTS=<folder> keeps screenshots (Japanese and Thai, both themes, sizes 14 and 28).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { desktop, located, eventually, invokeOk, saveShot, startApp, type App, reloadWith } from './harness';

let app: App;

beforeAll(async () => {
  app = await startApp();
  await invoke('settings_set', { key: 'showManagerGreeting', value: '0' });
  const category = await invoke<{ id: string }>('category_create', { input: { scope: 'project', name: 'ゲーム', color: '#6c8cff' } });
  for (let n = 1; n <= 14; n++) {
    const made = await invoke<{ project: { id: string } }>('project_create', {
      input: { name: `プロジェクト ${n} · โปรเจกต์`, categoryId: n % 2 ? category.id : null, progress: 5 * n, description: '説明 · คำอธิบาย' },
    });
    if (n === 14) {
      for (const title of ['スプライト', 'ボスAI', 'ステージ三', 'サウンド', 'メニュー']) {
        await invoke('task_create', { projectId: made.project.id, input: { title } });
      }
    }
  }
  for (let n = 1; n <= 12; n++) {
    await invoke('note_create', {
      input: { title: `ノート ${n} · 노트`, body: Array.from({ length: 40 }, (_, i) => `${i + 1}. 本文の行 · 본문 줄`).join('\n') },
    });
  }
});

afterAll(async () => {
  await app?.stop();
});

const invoke = <T = unknown,>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

const restartWith = (settings: Record<string, string>) => reloadWith(app.driver, settings);

/** How far the root, the body, the mount element and the frame are scrolled, where the bar starts, and what has the focus. */
type Place = { root: number; body: number; app: number; frame: number; barTop: number; active: string };

describe('the frame never scrolls', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it.each(['14', '21', '24', '28'].flatMap((size) => (['projects', 'notes'] as const).map((tab) => [size, tab] as const)))(
    'at size %s in Japanese, Tab through every stop of the %s tab leaves the root and the frame in place',
    async (fontSize, tab) => {
      const { driver } = app;
      await restartWith({ language: 'ja', fontSize, theme: 'dark', activeTab: tab });
      if (tab === 'projects') {
        await located(driver, By.css('.project-card'), 20_000);
        await eventually(
          () =>
            driver.executeScript<boolean>(
              `const card = [...document.querySelectorAll('.project-card')].find((c) => c.querySelector('.card-title .text')?.textContent.startsWith('プロジェクト 14 '));
               card?.click();
               return !!card;`,
            ),
          (found) => found,
        );
        await located(driver, By.css('.task-board .task-row'), 20_000);
      } else {
        await located(driver, By.css('[data-notes-list] .card'), 20_000);
        await driver.executeScript(`document.querySelector('[data-notes-list] .card').click()`);
        await located(driver, By.css('.note-editor .body-input .cm-content'), 20_000);
      }
      // each Tab is seen by the focus it moves (past the last stop the focus may leave the page
      // once); what a focus scrolls is scrolled by the second frame after it
      await driver.executeScript(`
        document.activeElement.blur();
        window.__focusMoves = 0;
        document.addEventListener('focusin', () => window.__focusMoves++, true);`);
      const afterMove = (moves: number) =>
        driver.executeAsyncScript<Place>(
          `const [moves, done] = [arguments[0], arguments[arguments.length - 1]];
           const until = Date.now() + 3000;
           const read = () => {
             const a = document.activeElement;
             done({ root: document.scrollingElement.scrollTop + document.scrollingElement.scrollLeft,
                    body: document.body.scrollTop + document.body.scrollLeft,
                    app: document.getElementById('app').scrollTop,
                    frame: document.querySelector('.app-frame').scrollTop,
                    barTop: document.querySelector('.topbar').getBoundingClientRect().top,
                    active: a === document.body ? 'body' : a.tagName + '.' + String(a.className).split(' ')[0] + '#' + (a.id || a.getAttribute('aria-label') || a.textContent.trim().slice(0, 20)) });
           };
           const wait = () => window.__focusMoves > moves || Date.now() > until
             ? requestAnimationFrame(() => requestAnimationFrame(read))
             : setTimeout(wait, 20);
           wait();`,
          moves,
        );
      const keys = await desktop(app);
      const seen: string[] = [];
      for (let stop = 0; stop < 100; stop++) {
        const moves = await driver.executeScript<number>(`return window.__focusMoves`);
        await keys.key('Tab');
        const now = await afterMove(moves);
        expect({ ...now, active: undefined }, `stop ${stop}: ${now.active}`).toEqual({
          root: 0,
          body: 0,
          app: 0,
          frame: 0,
          barTop: 0,
          active: undefined,
        });
        // once round: back at the first stop
        if (seen.length > 3 && now.active === seen[0]) break;
        seen.push(now.active);
        // the note body keeps Tab for indenting: the stop after it is taken by script; with none
        // after it (a toast's button can be), the body was the last stop of the round
        const leftBody = await driver.executeScript<'no' | 'moved' | 'last' | 'stuck'>(`
          const body = document.querySelector('.note-editor .body-input');
          if (!body || !body.contains(document.activeElement)) return 'no';
          const all = [...document.querySelectorAll('a[href], button:not([disabled]), input:not([disabled]), select, textarea, [tabindex]:not([tabindex="-1"])')];
          const next = all.find((e) => body.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING && !body.contains(e) && !e.closest('[inert]') && e.getClientRects().length > 0);
          if (!next) return 'last';
          next.focus();
          return body.contains(document.activeElement) ? 'stuck' : 'moved';`);
        expect(leftBody, `the stop after the body (${now.active})`).not.toBe('stuck');
        if (leftBody === 'last') break;
        if (leftBody === 'moved') {
          const after = await afterMove(-1);
          expect({ ...after, active: undefined }, `after the body: ${after.active}`).toMatchObject({ root: 0, body: 0, app: 0, frame: 0, barTop: 0 });
        }
      }
      expect(seen.length, `the stops: ${seen.join(', ')}`).toBeGreaterThan(10);
    },
  );
});

describe('the note editor at the largest size', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it.each([
    ['ko', 'dark'],
    ['ja', 'light'],
    ['th', 'dark'],
  ])('in %s (%s theme) at size 28 shows several lines of the body when a note opens', async (language, theme) => {
    const { driver } = app;
    await restartWith({ language, fontSize: '28', theme, activeTab: 'notes' });
    await located(driver, By.css('[data-notes-list] .card'), 20_000);
    await driver.executeScript(`document.querySelector('[data-notes-list] .card').click()`);
    await located(driver, By.css('.note-editor .body-input .cm-line'), 20_000);
    const fit = await eventually(
      () =>
        driver.executeScript<{ lines: number; top: number; height: number }>(`
          const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
          const body = document.querySelector('.note-editor .body-input').getBoundingClientRect();
          const editor = document.querySelector('.note-editor').getBoundingClientRect();
          const line = parseFloat(getComputedStyle(document.querySelector('.note-editor .body-input .cm-content')).lineHeight);
          const shown = Math.min(body.bottom, editor.bottom, innerHeight / zoom) - Math.max(body.top, editor.top, 0);
          return { lines: shown / line, top: document.querySelector('.note-editor').scrollTop, height: innerHeight / zoom };`),
      (f) => f.lines >= 3,
      5_000,
    );
    await saveShot(driver, `note-editor-opened-${language}-${theme}-28`);
    expect(fit.top, 'the editor opens at its top').toBe(0);
    expect(fit.lines, `lines of the body in view (${JSON.stringify(fit)})`).toBeGreaterThanOrEqual(3);
  });
});
