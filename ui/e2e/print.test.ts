// The print view in the real application: the settings dialog's "PDF (in)"
// opens the print window, which prints by itself once its pictures are in.
// Under automation the shell writes the pages to ORVANE_TEST_PRINT_PDF.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By, type WebElement } from 'selenium-webdriver';
import { located, countOf, actOn, eventually, invokeFromPage, startApp, type App } from './harness';
import type { Note } from '../src/lib/types';

const out = mkdtempSync(join(tmpdir(), 'orvane-e2e-print-'));
const pdf = join(out, 'notes.pdf');
let app: App;

beforeAll(async () => {
  app = await startApp({ env: { ORVANE_TEST_PRINT_PDF: pdf } });
});

afterAll(async () => {
  await app?.stop();
  rmSync(out, { recursive: true, force: true });
});

async function ok<T>(answer: Promise<{ ok: unknown } | { err: string }>): Promise<T> {
  const a = await answer;
  if ('err' in a) throw new Error(a.err);
  return a.ok as T;
}

const press = (el: WebElement) => app.driver.executeScript('arguments[0].click()', el);
const tool = (cmd: string, ...args: string[]) => execFileSync(cmd, args, { encoding: 'utf8', timeout: 20_000 });

describe('print view', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it('prints the two live, unarchived notes on two pages, with the picture', async () => {
    const { driver } = app;
    await located(driver, By.css('.app-frame'), 20_000);
    const picture = join(out, 'chart.png');
    tool('convert', '-size', '240x120', 'gradient:#1f6feb-#f0b429', picture);
    const link = await ok<string>(invokeFromPage(driver, 'note_import_attachment', { source: picture }));
    const create = (title: string, body: string) =>
      ok<Note>(invokeFromPage(driver, 'note_create', { input: { title, body } }));
    await create('Alpha kế hoạch', '## Mục tiêu\n\nViết **báo cáo** quý.\n\n```\nnpm ci\n```');
    await create('Beta with picture', `A chart:\n\n![chart](${link})`);
    const archived = await create('Gamma archived', 'old');
    await ok(invokeFromPage(driver, 'note_set_archived', { id: archived.id, archived: true }));

    const main = await driver.getWindowHandle();
    const before = await driver.getAllWindowHandles();
    await actOn(driver, By.css('[data-action=settings]'), press, 10_000);
    await actOn(driver, By.css('[data-action=export-pdf]'), press, 10_000);
    const handles = await eventually(() => driver.getAllWindowHandles(), (h) => h.length > before.length);
    const printWindow = handles.find((h) => !before.includes(h));
    expect(printWindow).toBeDefined();

    expect(await eventually(() => existsSync(pdf), (v) => v, 40_000)).toBe(true);
    expect(tool('pdfinfo', pdf)).toMatch(/^Pages:\s+2$/m);
    expect(tool('pdfinfo', pdf)).toMatch(/^Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/m);
    const left = [...tool('pdftotext', '-bbox', pdf, '-').matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)"/g)];
    expect(Math.min(...left.map((m) => Number(m[1])))).toBeCloseTo(48.2, 0);
    expect(Math.min(...left.map((m) => Number(m[2])))).toBeGreaterThanOrEqual(47);
    const pages = [1, 2].map((n) => tool('pdftotext', '-f', String(n), '-l', String(n), '-layout', pdf, '-'));
    const all = pages.join('\n');
    expect(all).toContain('Alpha kế hoạch');
    expect(all).toContain('Beta with picture');
    expect(all).not.toContain('Gamma archived');
    expect(all).not.toContain('Xuất ghi chú ra PDF'); // the toolbar is not printed
    expect(all).not.toMatch(/Sao chép|Copy/); // nor the copy buttons of code blocks
    // one note per page, and the picture is on the page of its note
    const pictureOn = pages.findIndex((p) => p.includes('Beta with picture'));
    expect(pages.filter((p) => p.includes('Alpha kế hoạch') || p.includes('Beta with picture')).length).toBe(2);
    expect(pages[pictureOn]).not.toContain('Alpha kế hoạch');
    const images = tool('pdfimages', '-list', pdf).split('\n').slice(2).filter((l) => l.trim() !== '');
    expect(images.map((l) => Number(l.trim().split(/\s+/)[0]))).toEqual([pictureOn + 1]);

    // the print window itself: the count over its button, one article per note
    await driver.switchTo().window(printWindow!);
    expect(await actOn(driver, By.css('.count'), (el) => el.getText())).toBe('2 ghi chú');
    expect(await countOf(driver, By.css('article.note'))).toBe(2);
    expect(await driver.getTitle()).toBe('Xuất ghi chú ra PDF');
    await driver.close();
    await driver.switchTo().window(main);
  });
});
