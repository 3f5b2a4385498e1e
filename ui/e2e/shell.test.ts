// The shell and the page's start-up in the real window.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  eventually,
  invokeFromPage,
  openPage,
  postTextFromPage,
  readText,
  setDialogAnswers,
  shellOpFromPage,
  startApp,
  type App,
} from './harness';

let app: App;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

describe('the real application', () => {
  // On a failure, show what the application and the driver printed.
  beforeEach(({ task, onTestFailed }) =>
    onTestFailed(async () => {
      if (app) console.error(`failure report: ${await app.saveFailureReport(task.name)}\n${app.logs()}`);
    }),
  );

  it('opens the page of the embedded table in the window main', async () => {
    const { driver } = app;
    expect(await driver.getCurrentUrl()).toBe('orvane://localhost/index.html');
    expect(await driver.getTitle()).toBe('Orvane — kelmora.com');
    const page = await driver.executeScript<Record<string, unknown>>(`return {
      lang: document.documentElement.lang,
      mounted: document.getElementById('app').children.length > 0,
      print: document.documentElement.classList.contains('print-notes-mode'),
      styleRules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0) > 0,
    }`);
    expect(page).toEqual({ lang: 'vi', mounted: true, print: false, styleRules: true });
    const rect = await driver.manage().window().getRect();
    expect([rect.width, rect.height]).toEqual([1180, 760]);
    // Centred on the harness's 1600 x 1000 screen.
    expect([rect.x, rect.y]).toEqual([210, 120]);
    await driver.manage().window().setRect({ width: 500, height: 400 });
    const small = await driver.manage().window().getRect();
    expect([small.width, small.height]).toEqual([900, 600]);
    await driver.manage().window().setRect({ width: 1180, height: 760 });
  });

  it('answers commands from the page through the command table', async () => {
    expect(await invokeFromPage(app.driver, 'app_session_unlocked')).toEqual({ ok: true });
    expect(await invokeFromPage(app.driver, 'no_such_command')).toEqual({ err: 'Command no_such_command not found' });
    // Arguments that are not an object are a raw payload, refused at the first key read, as orvane-invoke does.
    const notAnObject = [] as unknown as Record<string, unknown>;
    expect(await invokeFromPage(app.driver, 'task_set_done', notAnObject)).toEqual({
      err:
        'invalid args `id` for command `task_set_done`: command task_set_done expected a value for key id ' +
        'but the IPC call used a bytes payload',
    });
    expect(await invokeFromPage(app.driver, 'app_session_unlocked', notAnObject)).toEqual({ ok: true });
  });

  it('refuses a request nested 100,000 levels deep and answers the next one', async () => {
    const deep = '['.repeat(100_000) + ']'.repeat(100_000);
    const answer = await postTextFromPage(
      app.driver,
      'invoke',
      `{"cmd":"task_set_done","args":{"id":"t","done":true,"extra":${deep}}}`,
    );
    expect(answer).toEqual({ err: 'invalid args `extra` for command `task_set_done`: nested deeper than 512 levels' });
    expect(await postTextFromPage(app.driver, 'shell', `{"op":"set_zoom","args":{"x":${deep}}}`)).toEqual({
      err: 'invalid shell request: nested deeper than 512 levels',
    });
    expect(await invokeFromPage(app.driver, 'settings_set', { key: 'e2eAfterDeep', value: 'v' })).toEqual({ ok: null });
    const all = (await invokeFromPage(app.driver, 'settings_get_all')) as { ok: Record<string, string> };
    expect(all.ok.e2eAfterDeep).toBe('v');
  });

  it('refuses a repeated key and replaces a lone surrogate', async () => {
    expect(
      await postTextFromPage(app.driver, 'invoke', '{"cmd":"task_set_done","args":{"id":"a","id":"b","done":true}}'),
    ).toEqual({ err: 'invalid args `id` for command `task_set_done`: duplicate field `id`' });
    // JavaScript cuts an emoji into a lone surrogate: the rest of the text arrives.
    const cut = 'ghi chú 😀'.slice(0, -1);
    expect(await invokeFromPage(app.driver, 'settings_set', { key: 'e2eCut', value: cut })).toEqual({ ok: null });
    const all = (await invokeFromPage(app.driver, 'settings_get_all')) as { ok: Record<string, string> };
    expect(all.ok.e2eCut).toBe('ghi chú \uFFFD');
  });

  it('runs the page under the content security policy', async () => {
    const ran = await app.driver.executeAsyncScript<string>(`const done = arguments[arguments.length - 1];
      const s = document.createElement('script');
      s.textContent = 'window.__inline = 1';
      document.head.appendChild(s);
      setTimeout(() => done(String(window.__inline)), 100);`);
    expect(ran).toBe('undefined');
  });

  it('shows an uncaught error and a rejection in red boxes and logs both', async () => {
    const { driver } = app;
    await driver.executeScript(`setTimeout(() => { throw new Error('e2e boom'); });
      setTimeout(() => { Promise.reject('e2e rejected'); }, 10);`);
    const boxes = await eventually(
      () => driver.executeScript<string[]>(`return [...document.querySelectorAll('#app > pre')].map((b) => b.textContent)`),
      (b) => b.length >= 2,
    );
    expect(boxes[0]).toMatch(/^Lỗi giao diện\n\n\[error\] e2e boom\n/);
    expect(boxes[1]).toBe('Lỗi giao diện\n\n[unhandledrejection] e2e rejected');
    // both boxes are in the window and on top, one below the other, and the page still shows above them
    const places = await driver.executeScript<{ top: number; bottom: number; onTop: boolean }[]>(
      `return [...document.querySelectorAll('#app > pre')].map((el) => {
         const r = el.getBoundingClientRect();
         return { top: r.top, bottom: r.bottom, onTop: el.contains(document.elementFromPoint(r.left + 40, r.top + 20)) };
       })`,
    );
    const height = await driver.executeScript<number>('return window.innerHeight');
    for (const [i, p] of places.entries()) {
      expect(p.onTop, `box ${i}`).toBe(true);
      expect(p.bottom, `box ${i}`).toBeLessThanOrEqual(height + 0.5);
      if (i > 0) expect(p.top, `box ${i}`).toBeGreaterThanOrEqual(places[i - 1].bottom - 0.5);
    }
    expect(await driver.executeScript<boolean>(`return !document.elementFromPoint(innerWidth / 2, 4).closest('pre')`)).toBe(true);
    const log = await eventually(
      () => readText(join(app.dataDir, 'frontend-error.log')),
      (t) => t.includes('[unhandledrejection] e2e rejected'),
    );
    expect(log).toMatch(/^\[\d+\] \[error\] e2e boom\n/);
    expect(log).toMatch(/\n\[\d+\] \[unhandledrejection\] e2e rejected\n$/);
  });

  it('mounts the print view for mode=print-notes only', async () => {
    const { driver } = app;
    const isPrint = () => driver.executeScript<boolean>(`return document.documentElement.classList.contains('print-notes-mode')`);
    await openPage(driver, '/?mode=print-notes&x=1');
    expect(await isPrint()).toBe(true);
    for (const path of ['/?mode=PRINT-NOTES', '/index.html', '/no/such/page']) {
      await openPage(driver, path);
      expect(await isPrint(), path).toBe(false);
    }
    await openPage(driver, '/');
  });

  it('serves attachment images only from the attachments folder', async () => {
    const attachments = join(app.dataDir, 'attachments');
    mkdirSync(attachments, { recursive: true });
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
      'base64',
    );
    writeFileSync(join(attachments, 'dot.png'), png);
    writeFileSync(join(app.home, 'outside.png'), png);
    const load = (src: string) =>
      app.driver.executeAsyncScript<string>(
        `const done = arguments[arguments.length - 1];
         const img = new Image();
         img.onload = () => done('loaded ' + img.naturalWidth);
         img.onerror = () => done('refused');
         img.src = arguments[0];`,
        src,
      );
    expect(await load('/attachment/dot.png')).toBe('loaded 1');
    for (const src of ['/attachment/..%2F..%2Foutside.png', '/attachment/../../outside.png', '/attachment/%2Ftmp%2Fx.png'])
      expect(await load(src), src).toBe('refused');
  });

  it('grants the shell operations to the window main and checks their arguments', async () => {
    const { driver } = app;
    expect(await shellOpFromPage(driver, 'open_url', { url: 'https://kelmora.com/' })).toEqual({ ok: null });
    expect(await shellOpFromPage(driver, 'open_url', { url: 'file:///etc/passwd' })).toEqual({
      err: 'opening this address is not allowed',
    });
    expect(await shellOpFromPage(driver, 'open_folder', { path: app.dataDir })).toEqual({ ok: null });
    expect(await shellOpFromPage(driver, 'open_folder', { path: join(app.dataDir, 'orvane.db') })).toHaveProperty('err');
    expect(readText(app.openedLog)).toBe(`url https://kelmora.com/\nfolder file://${app.dataDir}\n`);

    expect(await shellOpFromPage(driver, 'set_zoom', { factor: 1.02 })).toEqual({ ok: null });
    expect(await shellOpFromPage(driver, 'set_zoom', { factor: 1 })).toEqual({ ok: null });

    setDialogAnswers(app, ['/tmp/backup.zip', null, ['/a.md', '/b.md']]);
    expect(await shellOpFromPage(driver, 'save_dialog', { defaultPath: 'orvane-backup.zip' })).toEqual({ ok: '/tmp/backup.zip' });
    expect(await shellOpFromPage(driver, 'open_dialog', {})).toEqual({ ok: null });
    expect(await shellOpFromPage(driver, 'open_dialog', { multiple: true })).toEqual({ ok: ['/a.md', '/b.md'] });
    expect(await shellOpFromPage(driver, 'open_dialog', {})).toEqual({ ok: null });

    expect(await shellOpFromPage(driver, 'create_window', { label: 'window-1', url: 'https://evil.example/' })).toEqual({
      err: "a window may only show the app's own page",
    });
    expect(await shellOpFromPage(driver, 'no_such_op')).toEqual({ err: 'unknown shell operation no_such_op' });
  });

  it('opens a second window of the page, whose rights come from its label', async () => {
    const { driver } = app;
    const before = await driver.getAllWindowHandles();
    const opened = await shellOpFromPage(driver, 'create_window', {
      label: 'print-1',
      url: '/?mode=print-notes',
      title: 'Xuất ghi chú ra PDF',
      width: 900,
      height: 760,
    });
    expect(opened).toEqual({ ok: null });
    const handles = await eventually(() => driver.getAllWindowHandles(), (h) => h.length > before.length);
    const added = handles.find((h) => !before.includes(h))!;
    expect(added).toBeDefined();
    await driver.switchTo().window(added);
    await eventually(
      () => driver.executeScript<boolean>(`return document.documentElement.classList.contains('print-notes-mode')`),
      (v) => v,
    );
    expect(await shellOpFromPage(driver, 'set_zoom', { factor: 1 })).toEqual({ ok: null });
    expect(await invokeFromPage(driver, 'app_session_unlocked')).toEqual({ ok: true });
    await driver.close();
    await driver.switchTo().window(before[0]);
  });
});

