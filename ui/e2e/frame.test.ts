// The frame in the real application: lock flow, extra windows, events across
// windows and the remembered tab.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { located, countOf, actOn, clickFresh, eventually, invokeFromPage, startApp, type App } from './harness';

const PASSWORD = 'mật khẩu e2e';
const WRONG = 'Mật khẩu không đúng hoặc đang tạm khóa. Vui lòng thử lại.';

// One data folder for both runs of the application, so a restart finds what the first run stored.
const home = mkdtempSync(join(tmpdir(), 'orvane-e2e-frame-'));
let app: App | undefined;
let main = '';

const frameShows = (driver: WebDriver) =>
  driver.executeScript<boolean>(`return document.querySelector('.app-frame') !== null`);
const lockFormShows = (driver: WebDriver) =>
  driver.executeScript<boolean>(`return document.getElementById('unlock-password') !== null`);

async function waitFrame(driver: WebDriver): Promise<void> {
  await located(driver, By.css('.app-frame'), 15_000, 'the working frame did not show');
}

async function waitLockForm(driver: WebDriver): Promise<void> {
  await located(driver, By.id('unlock-password'), 15_000, 'the password form did not show');
}

/** Types a password into the lock screen and submits it (button or Enter); answers the error line, or "" once the frame shows. */
async function submitPassword(driver: WebDriver, password: string, by: 'button' | 'enter' = 'button'): Promise<string> {
  await actOn(driver, By.id('unlock-password'), async (field) => {
    await field.clear();
    await (by === 'enter' ? field.sendKeys(password, Key.RETURN) : field.sendKeys(password));
  });
  if (by === 'button') await clickFresh(driver, By.css('.lock-screen button[type=submit]'));
  // typing cleared any earlier error line, so the next one is this attempt's answer
  const outcome = await eventually(
    () =>
      driver.executeScript<string | null>(`
        if (document.querySelector('.app-frame')) return '';
        return document.querySelector('.lock-screen [role=alert]')?.textContent ?? null;`),
    (v) => v !== null,
    10_000,
  );
  return outcome ?? 'no answer';
}

async function launch(): Promise<App> {
  app = await startApp({ home });
  main = await app.driver.getWindowHandle();
  return app;
}

beforeAll(launch);

afterAll(async () => {
  await app?.stop();
  rmSync(home, { recursive: true, force: true });
});

describe('the frame in the real application', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it('starts without a password on the working frame, without a lock button', async () => {
    const { driver } = app!;
    await waitFrame(driver);
    expect(await lockFormShows(driver)).toBe(false);
    expect(await countOf(driver, By.css('[data-action=lock]'))).toBe(0);
  });

  it('a password enabled through the command shows the lock button; locking shows the form', async () => {
    const { driver } = app!;
    expect(await invokeFromPage(driver, 'app_password_enable', { password: PASSWORD })).toEqual({ ok: null });
    await clickFresh(driver, By.css('[data-action=lock]'), 10_000);
    await waitLockForm(driver);
    expect(await frameShows(driver)).toBe(false);
    expect(await invokeFromPage(driver, 'app_session_unlocked')).toEqual({ ok: false });
  });

  it('refuses a wrong password and unlocks with the right one', async () => {
    const { driver } = app!;
    expect(await submitPassword(driver, 'sai rồi', 'enter')).toBe(WRONG);
    expect(await actOn(driver, By.id('unlock-password'), (el) => el.getAttribute('value'))).toBe('sai rồi');
    expect(await submitPassword(driver, PASSWORD)).toBe('');
    await waitFrame(driver);
  });

  it('a second window starts unlocked, and app-locked locks every window', async () => {
    const { driver } = app!;
    const before = await driver.getAllWindowHandles();
    await clickFresh(driver, By.css('[data-action=new-window]'));
    const handles = await eventually(() => driver.getAllWindowHandles(), (h) => h.length > before.length);
    const second = handles.find((h) => !before.includes(h))!;
    expect(second).toBeDefined();
    await driver.switchTo().window(second);
    await waitFrame(driver);
    expect(await lockFormShows(driver)).toBe(false);
    expect(await countOf(driver, By.css('[data-action=lock]'))).toBe(1);

    expect(await invokeFromPage(driver, 'app_lock')).toEqual({ ok: null });
    await waitLockForm(driver);
    await driver.switchTo().window(main);
    await waitLockForm(driver);
    expect(await frameShows(driver)).toBe(false);

    // an unlock in one window leaves the other on its lock screen
    expect(await submitPassword(driver, PASSWORD)).toBe('');
    await driver.switchTo().window(second);
    expect(await lockFormShows(driver)).toBe(true);
    await driver.close();
    await driver.switchTo().window(main);
  });

  it('remembers the tab across a restart, which starts on the lock screen', async () => {
    let { driver } = app!;
    await waitFrame(driver);
    await clickFresh(driver, By.css('[data-tab=notes]'));
    await eventually(
      () => invokeFromPage(driver, 'settings_get_all'),
      (a) => 'ok' in a && (a.ok as Record<string, string>).activeTab === 'notes',
    );
    await app!.stop();
    ({ driver } = await launch());
    await waitLockForm(driver);
    expect(await submitPassword(driver, PASSWORD)).toBe('');
    await waitFrame(driver);
    expect(await actOn(driver, By.css('[data-tab=notes]'), (el) => el.getAttribute('aria-selected'))).toBe('true');
    expect(await countOf(driver, By.css('[data-view=notes]'))).toBe(1);
  });

  it('after five wrong passwords even the right one is refused for a while', async () => {
    const { driver } = app!;
    expect(await invokeFromPage(driver, 'app_lock')).toEqual({ ok: null });
    await waitLockForm(driver);
    for (let i = 0; i < 5; i++) expect(await submitPassword(driver, `sai ${i}`)).toBe(WRONG);
    expect(await submitPassword(driver, PASSWORD)).toBe(WRONG);
    expect(await frameShows(driver)).toBe(false);
  });
});
