// Quick capture in the real application: Ctrl+Alt+N pressed while the lock
// screen shows opens the dialog right after the unlock, a lock closes it, and
// a saved capture is a note of today at noon shown on the Notes tab; its hint
// names only what this desktop has.
import { describe, expect, it } from 'vitest';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { located, actOn, clickFresh, eventually, invokeFromPage, waitForDialog, useApp, pressKeys, recordEvents, seenEvents } from './harness';
import type { Note, NoteListItem, Page } from '../src/lib/types';

const PASSWORD = 'ghi nhanh e2e';
const app = useApp();

const dialogShows = (driver: WebDriver) =>
  driver.executeScript<boolean>(`return document.querySelector('form.quick-capture') !== null`);

async function waitLockForm(driver: WebDriver): Promise<void> {
  await located(driver, By.id('unlock-password'), 15_000, 'the password form did not show');
}

async function unlock(driver: WebDriver): Promise<void> {
  await actOn(driver, By.id('unlock-password'), (field) => field.sendKeys(PASSWORD));
  await clickFresh(driver, By.css('.lock-screen button[type=submit]'));
  await located(driver, By.css('.app-frame'), 15_000, 'the working frame did not show');
}

async function ok<T>(answer: Promise<{ ok: unknown } | { err: string }>): Promise<T> {
  const a = await answer;
  if ('err' in a) throw new Error(a.err);
  return a.ok as T;
}

describe('quick capture', () => {
  it('pressed while locked, the dialog opens right after the unlock', async () => {
    const { driver } = app;
    await located(driver, By.css('.app-frame'), 20_000);
    await ok(invokeFromPage(driver, 'app_password_enable', { password: PASSWORD }));
    await ok(invokeFromPage(driver, 'app_lock'));
    await waitLockForm(driver);
    await recordEvents(driver);

    pressKeys(app, 'ctrl+alt+n');
    // the press has reached the locked page ...
    await eventually(() => seenEvents(driver), (e) => e.includes('quick-capture'));
    expect(await dialogShows(driver)).toBe(false);
    await unlock(driver);
    expect(await eventually(() => dialogShows(driver), (v) => v)).toBe(true);
    // the title field takes the focus once the dialog is drawn
    expect(
      await eventually(() => driver.executeScript<string | null>('return document.activeElement?.getAttribute("name") ?? null'), (name) => name === 'title'),
    ).toBe('title');
  });

  it('a lock closes the dialog, and it stays closed after the unlock', async () => {
    const { driver } = app;
    await ok(invokeFromPage(driver, 'app_lock'));
    await waitLockForm(driver);
    // The unlock's last step reads the rank again: its new answer shows that the unlock's own work is done.
    await driver.executeScript('window.__rankBefore = window.__orvaneRank.info');
    await unlock(driver);
    await eventually(() => driver.executeScript<boolean>('return window.__orvaneRank.info !== window.__rankBefore'), (v) => v);
    expect(await dialogShows(driver)).toBe(false);
  });

  it('saves a capture with a blank title as a note of today at noon, shown on the Notes tab', async () => {
    const { driver } = app;
    expect(await actOn(driver, By.css('[data-tab=projects]'), (el) => el.getAttribute('aria-selected'))).toBe('true');
    pressKeys(app, 'ctrl+alt+n');
    await located(driver, By.css('form.quick-capture'), 30_000);
    // Clicks land only once the dialog has finished coming in.
    await waitForDialog(driver);
    // the hint names only the ways this desktop has: the shortcut here, the tray menu only with a tray
    const lacks = (await ok<Record<string, string>>(invokeFromPage(driver, 'settings_get_all'))).desktopNoticeSeen ?? '';
    const hint = await actOn(driver, By.css('form.quick-capture .hint'), (el) => el.getText());
    expect(hint).toContain('Ctrl+Alt+N');
    expect(hint.includes('khay hệ thống'), `hint "${hint}" on a desktop that lacks "${lacks}"`).toBe(!lacks.includes('tray'));
    const save = By.css('[role=dialog] .footer button[type=submit]');
    expect(await actOn(driver, save, (el) => el.isEnabled())).toBe(false);
    // Enter in the body starts a new line instead of saving
    await actOn(driver, By.css('form.quick-capture textarea'), (el) => el.sendKeys('Mua sữa', Key.ENTER, 'Gọi thợ sửa ống nước'));
    expect(await dialogShows(driver)).toBe(true);
    expect(await actOn(driver, save, (el) => el.isEnabled())).toBe(true);
    await clickFresh(driver, save);

    await driver.wait(async () => !(await dialogShows(driver)), 10_000, 'the dialog did not close');
    const page = await ok<Page<NoteListItem>>(invokeFromPage(driver, 'notes_page', { filter: {}, offset: 0, limit: 10 }));
    expect(page.total).toBe(1);
    const note = await ok<Note>(invokeFromPage(driver, 'note_get', { id: page.items[0].id }));
    const noon = await driver.executeScript<number>('const d = new Date(); d.setHours(12, 0, 0, 0); return d.getTime();');
    expect([note.title, note.body, note.noteDate, note.categoryId, note.projectId, note.isPinned]).toEqual([
      'Ghi nhanh',
      'Mua sữa\nGọi thợ sửa ống nước',
      noon,
      null,
      null,
      false,
    ]);

    await located(driver, By.css(`.card[data-note-id="${note.id}"]`), 10_000);
    expect(await actOn(driver, By.css('[data-tab=notes]'), (el) => el.getAttribute('aria-selected'))).toBe('true');
    const stored = await ok<Record<string, string>>(invokeFromPage(driver, 'settings_get_all'));
    expect(stored.activeTab).toBe('notes');
  });
});
