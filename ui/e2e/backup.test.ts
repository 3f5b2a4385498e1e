// Backing up and restoring from the settings dialog of the real application:
// the save dialog's answer becomes the archive, which holds the database and
// the attachments; the open dialog's answer is restored and the page reloads.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { By, type WebElement } from 'selenium-webdriver';
import { toastsSeen, located, actOn, clickInPage, eventually, invokeFromPage, pressSettings, setDialogAnswers, useApp } from './harness';

const app = useApp();

const css = (selector: string) => By.css(selector);

const press = (el: WebElement) => clickInPage(app.driver, el);

// The element's text whatever its opacity (WebDriver's own text is empty while
// the dialog fades in).
function textOf(el: WebElement): Promise<string> {
  return app.driver.executeScript<string>('return arguments[0].textContent.trim()', el);
}

// A 1 × 1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/p+dLSwAAAABJRU5ErkJggg==',
  'base64',
);

// Entry names and the first bytes of orvane.db, read with Python's zipfile.
function readArchive(path: string): { names: string[]; dbHeader: string; image: string } {
  const script = `
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
image = [n for n in names if n.startswith('attachments/')]
print(json.dumps({"names": names, "dbHeader": z.read("orvane.db")[:16].decode("latin-1"),
                  "image": z.read(image[0]).hex() if image else ""}))`;
  return JSON.parse(execFileSync('python3', ['-c', script, path], { encoding: 'utf8' }));
}

describe('backup to a file', () => {
  it('"Sao lưu ra file..." writes the chosen archive with the database and the attachment', async () => {
    const { driver } = app;
    const source = join(app.home, 'pixel.png');
    writeFileSync(source, PNG);
    const link = await invokeFromPage(driver, 'note_import_attachment', { source });
    if ('err' in link) throw new Error(link.err);
    const file = String(link.ok).replace('orvane-attachment://', '');
    const note = await invokeFromPage(driver, 'note_create', { input: { title: 'Ảnh', body: `![x](${link.ok})` } });
    if ('err' in note) throw new Error(note.err);

    const target = join(app.home, 'chosen', 'orvane-backup-e2e.zip');
    setDialogAnswers(app, [target]);
    await pressSettings(driver);
    // the dialog draws its controls again while its loads settle: each look finds the button anew
    const button = css('[data-section=database] [data-action=backup]');
    await located(driver, button, 10_000);
    expect(await actOn(driver, button, textOf)).toBe('Sao lưu ra file...');
    await driver.wait(() => actOn(driver, button, (el) => el.isEnabled()), 10_000);
    await actOn(driver, button, press);

    const expected = `Đã sao lưu vào ${target}`;
    const toasts = await toastsSeen(driver, (t) => t.includes(expected), 'success');
    expect(toasts).toContain(expected);

    const archive = readArchive(target);
    expect(archive.names).toEqual(['manifest.json', 'orvane.db', `attachments/${file}`]);
    expect(archive.dbHeader).toBe('SQLite format 3\u0000');
    expect(archive.image).toBe(PNG.toString('hex'));
  });

  it('"Phục hồi từ file..." restores the chosen archive and the page reloads with its data', async () => {
    const { driver } = app;
    const before = await invokeFromPage(driver, 'note_create', { input: { title: 'Trước phục hồi', body: 'a' } });
    if ('err' in before) throw new Error(before.err);
    const archive = join(app.home, 'chosen', 'before-restore.zip');
    const written = await invokeFromPage(driver, 'db_backup', { path: archive });
    if ('err' in written) throw new Error(written.err);
    const after = await invokeFromPage(driver, 'note_create', { input: { title: 'Sau sao lưu', body: 'b' } });
    if ('err' in after) throw new Error(after.err);

    setDialogAnswers(app, [archive]);
    await driver.navigate().refresh();
    await pressSettings(driver);
    // the dialog draws its controls again while its loads settle: each look finds the button anew
    const button = css('[data-section=database] [data-action=restore]');
    await located(driver, button, 10_000);
    expect(await actOn(driver, button, textOf)).toBe('Phục hồi từ file...');
    await driver.wait(() => actOn(driver, button, (el) => el.isEnabled()), 10_000);
    // A mark that only this page load carries: the reload drops it.
    await driver.executeScript('window.__beforeRestore = true');
    await actOn(driver, button, press);
    await actOn(driver, css('[role=dialog] .footer .btn-danger'), press, 10_000);

    // A script that the reload interrupts fails (no such frame): it is asked again.
    const reloaded = await eventually(
      () =>
        driver
          .executeScript<boolean>('return window.__beforeRestore !== true && !!document.querySelector("#app *")')
          .catch(() => false),
      (v) => v,
      20_000,
    );
    expect(reloaded).toBe(true);
    const notes = await eventually(
      () => invokeFromPage(driver, 'notes_list', {}),
      (a) => 'ok' in a,
      10_000,
    );
    if ('err' in notes) throw new Error(notes.err);
    const titles = (notes.ok as { title: string }[]).map((n) => n.title);
    expect(titles).toContain('Trước phục hồi');
    expect(titles).not.toContain('Sau sao lưu');
    // the reloaded page says the restore succeeded
    const toast = await eventually(
      () =>
        driver
          .executeScript<string[]>(`return [...document.querySelectorAll('.stack .toast')].map((t) => t.textContent.trim())`)
          .catch(() => [] as string[]),
      (texts) => texts.some((t) => t.startsWith('Đã phục hồi dữ liệu từ bản sao lưu.')),
      20_000,
    );
    // (the safety copy is named when the command's answer came before the back end's reload event)
    const said = toast.find((t) => t.startsWith('Đã phục hồi dữ liệu từ bản sao lưu.'))!;
    expect(said, 'a file name, never a path').not.toMatch(/[/\\]/);
  });
});
