// The settings dialog in the real application: appearance and language are
// saved the moment they change and come back after a reload; password
// protection goes on and off through the real back end.
import { describe, expect, it } from 'vitest';
import { By, type WebElement } from 'selenium-webdriver';
import { gone, actOn, clickFresh, clickInPage, eventually, invokeFromPage, openSettings as openSettingsIn, waitForMount, useApp } from './harness';

const app = useApp();

const css = (selector: string) => By.css(selector);

const press = (el: WebElement) => clickInPage(app.driver, el);

const openSettings = () => openSettingsIn(app.driver);

async function closeSettings(): Promise<void> {
  const { driver } = app;
  await actOn(driver, css('[role=dialog] .footer .btn'), press);
  await gone(driver, css('[data-section=appearance]'), 10_000);
}

const rootState = () =>
  app.driver.executeScript<{ theme: string | null; lang: string; zoom: string }>(
    `const r = document.documentElement;
     return { theme: r.getAttribute('data-theme'), lang: r.lang, zoom: r.style.getPropertyValue('zoom') };`,
  );

async function storedSettings(): Promise<Record<string, string>> {
  const answer = await invokeFromPage(app.driver, 'settings_get_all');
  if ('err' in answer) throw new Error(answer.err);
  return answer.ok as Record<string, string>;
}

async function protectionOn(): Promise<boolean> {
  const answer = await invokeFromPage(app.driver, 'app_password_status');
  if ('err' in answer) throw new Error(answer.err);
  return answer.ok === true;
}

describe('settings dialog', () => {
  it('saves theme, language and font size at once and applies them after a reload', async () => {
    const { driver } = app;
    await openSettings();
    expect((await rootState()).theme).toBe('dark');

    // the second segment is the light theme
    await clickFresh(driver, css('[data-control=theme] .segment:nth-child(2)'));
    await clickFresh(driver, css('#settings-language option[value="en"]'));
    await clickFresh(driver, css('[data-quick-size="20"]'));

    const saved = await eventually(
      storedSettings,
      (s) => s.theme === 'light' && s.language === 'en' && s.fontSize === '20',
    );
    expect(saved).toMatchObject({ theme: 'light', language: 'en', fontSize: '20' });
    // already applied, without a save button
    expect(await rootState()).toMatchObject({ theme: 'light', lang: 'en' });

    await driver.navigate().refresh();
    await waitForMount(driver);
    const after = await eventually(rootState, (s) => s.theme === 'light' && s.lang === 'en' && s.zoom !== '');
    expect(after.theme).toBe('light');
    expect(after.lang).toBe('en');
    expect(Number(after.zoom)).toBeCloseTo(20 / 14, 5);

    await openSettings();
    const size = await actOn(driver, css('[data-size]'), (el) => el.getText());
    expect(size).toBe('20px (143%)');
    if (process.env.ORVANE_E2E_SHOT) {
      const { writeFileSync } = await import('node:fs');
      writeFileSync(process.env.ORVANE_E2E_SHOT, await driver.takeScreenshot(), 'base64');
    }
    // back to the normal size for the next test
    await actOn(driver, css('[data-quick-size="14"]'), press);
    await eventually(storedSettings, (s) => s.fontSize === '14');
    // native input (the next test types) is placed right only once the zoom is gone
    await eventually(rootState, (s) => s.zoom === '' || Number(s.zoom) === 1);
    await closeSettings();
  });

  it('switches password protection on and off', async () => {
    const { driver } = app;
    await openSettings();
    // The dialog re-renders its controls while its loads settle: look them up each time.
    const box = css('[data-control=protection]');
    const field = css('#app-password');
    await driver.wait(() => actOn(driver, box, (el) => el.isEnabled()), 10_000);
    expect(await actOn(driver, box, (el) => el.isSelected())).toBe(false);

    // Typed through the page: native keys would go to the dialog's focused button
    // while the field is still disabled by the status load.
    await driver.wait(() => actOn(driver, field, (el) => el.isEnabled()), 10_000);
    await actOn(driver, field, (el) =>
      driver.executeScript(
        `const f = arguments[0]; f.value = arguments[1]; f.dispatchEvent(new Event('input', { bubbles: true }));`,
        el,
        'open sesame',
      ),
    );
    await actOn(driver, box, press);
    expect(await eventually(protectionOn, (on) => on)).toBe(true);
    await driver.wait(() => actOn(driver, box, async (el) => (await el.isSelected()) && (await el.isEnabled())), 10_000);
    expect(await actOn(driver, field, (el) => el.isEnabled())).toBe(false);
    expect(await actOn(driver, field, (el) => el.getAttribute('placeholder'))).toBe('••••••••');

    await actOn(driver, box, press);
    expect(await eventually(protectionOn, (on) => !on)).toBe(false);
    await driver.wait(() => actOn(driver, box, async (el) => !(await el.isSelected()) && (await el.isEnabled())), 10_000);
    expect(await actOn(driver, field, (el) => el.isEnabled())).toBe(true);
    await closeSettings();
  });
});
