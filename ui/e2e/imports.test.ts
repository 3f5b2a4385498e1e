// Imports in the real application: a tasks CSV through the import command
// sent from the page, and the Markdown folder, ZIP, Trello and Notion buttons
// of the settings dialog with the file dialog's answer, their processing note
// and the toast with the counts.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { By, type WebElement } from 'selenium-webdriver';
import { closeToasts, located, gone, countOf, actOn, clickInPage, eventually, invokeFromPage, pressSettings, setDialogAnswers, startApp, type Answer, type App } from './harness';

let app: App;

beforeAll(async () => {
  app = await startApp({ env: { TZ: 'Asia/Ho_Chi_Minh' } });
});

afterAll(async () => {
  await app?.stop();
});

const css = (selector: string) => By.css(selector);

function ok<T>(answer: Answer): T {
  if ('err' in answer) throw new Error(answer.err);
  return answer.ok as T;
}

const press = (el: WebElement) => clickInPage(app.driver, el);

async function openSettings(): Promise<void> {
  const { driver } = app;
  if ((await countOf(driver, css('[data-section=transfer]'))) > 0) return;
  await pressSettings(driver);
  await located(driver, css('[data-section=transfer]'), 10_000);
}

async function toastText(kind: 'success' | 'error', previous: string[]): Promise<string> {
  // read in one script: a toast can leave between finding it and reading it; the dialog may
  // leave the stack no room, and then its toasts wait until it closes
  const read = async () => {
    const seen = await app.driver.executeScript<{ texts: string[]; waiting: number }>(
      `return { texts: [...document.querySelectorAll('.toast.' + arguments[0] + ' .message')].map((m) => m.textContent.trim()),
                waiting: Number(document.querySelector('.stack').dataset.waiting) };`,
      kind,
    );
    return seen.texts.find((t) => !previous.includes(t)) ?? (seen.waiting > 0 ? WAITING : '');
  };
  const first = await eventually(read, (t) => t !== '', 60_000);
  if (first !== WAITING) return first;
  await app.driver.executeScript(`document.querySelectorAll('[role=dialog] .close-btn').forEach((b) => b.click())`);
  await gone(app.driver, css('[role=dialog]'), 10_000);
  return eventually(read, (t) => t !== '' && t !== WAITING, 60_000);
}
const WAITING = '(waiting)';

async function toastsNow(): Promise<string[]> {
  return app.driver.executeScript<string[]>(
    `return [...document.querySelectorAll('.toast .message')].map((m) => m.textContent.trim())`,
  );
}

describe('imports', () => {
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(app?.logs())));

  it('a tasks CSV sent from the page becomes the tasks of the project', async () => {
    const { driver } = app;
    const project = ok<{ project: { id: string } }>(
      await invokeFromPage(driver, 'project_create', { input: { name: 'Ra mắt' } }),
    ).project;
    const csv = join(app.home, 'tasks.csv');
    writeFileSync(
      csv,
      '\ufeffCông việc,Hạn,Hoàn thành\r\nThiết kế logo,15/01/2024,\r\n"Viết ""giới thiệu""",,x\r\n\r\nĐăng ký tên miền,2024-02-01,\r\n',
    );
    const result = ok(await invokeFromPage(driver, 'import_tasks_csv', { projectId: project.id, path: csv }));
    expect(result).toEqual({ projects: 0, tasks: 3, notes: 0 });
    const tasks = ok<{ title: string; dueAt: number | null; doneAt: number | null; boardColumn: string }[]>(
      await invokeFromPage(driver, 'tasks_list', { projectId: project.id }),
    );
    expect(tasks.map((t) => [t.title, t.dueAt, t.doneAt !== null, t.boardColumn])).toEqual([
      ['Thiết kế logo', 1_705_294_800_000, false, 'todo'],
      ['Đăng ký tên miền', 1_706_763_600_000, false, 'todo'],
      ['Viết "giới thiệu"', null, true, 'done'],
    ]);

    const refused = await invokeFromPage(driver, 'import_tasks_csv', { projectId: 'nope', path: csv });
    expect(refused).toEqual({ err: 'Không tìm thấy dữ liệu (project nope)' });
    expect(ok<unknown[]>(await invokeFromPage(driver, 'tasks_list', { projectId: project.id }))).toHaveLength(3);
  });

  it('the Notion button imports the chosen export and shows the counts', async () => {
    const { driver } = app;
    const csv = join(app.home, 'notion.csv');
    writeFileSync(csv, '\ufeffTên,Trạng thái,Ghi chú\r\nKế hoạch quý,Xong,"dòng 1\r\ndòng 2"\r\n,Đang làm,không tên\r\n');
    setDialogAnswers(app, [csv]);
    await closeToasts(app.driver);
    await openSettings();
    const before = await toastsNow();
    await actOn(driver, css('[data-section=transfer] [data-action=import-notion]'), press);
    expect(await toastText('success', before)).toBe('Đã nhập 2 ghi chú');
    const page = ok<{ items: { title: string }[]; total: number }>(
      await invokeFromPage(driver, 'notes_page', { filter: { query: 'quý' } }),
    );
    expect(page.items.map((n) => n.title)).toEqual(['Kế hoạch quý']);
  });

  it('the Trello button shows the processing note while a large board imports, then the counts', async () => {
    const { driver } = app;
    const cards = Array.from({ length: 3000 }, (_, i) => ({
      id: `c${i}`,
      name: `Thẻ ${i}`,
      idList: i % 3 === 0 ? 'L2' : 'L1',
      closed: false,
      desc: 'Mô tả',
      due: i % 2 ? '2024-01-15T10:30:00.000Z' : null,
    }));
    const board = {
      name: 'Bảng lớn',
      lists: [
        { id: 'L1', name: 'Việc cần làm', closed: false },
        { id: 'L2', name: 'Done', closed: false },
      ],
      cards,
    };
    const path = join(app.home, 'board.json');
    writeFileSync(path, JSON.stringify(board));
    setDialogAnswers(app, [path]);
    // an earlier import's toast may still wait behind the dialog and show later as if it were new
    await closeToasts(app.driver);
    await openSettings();
    const before = await toastsNow();
    // Another program holds the database for writing, so the import waits (within its busy
    // timeout) until the note has shown, however fast this machine imports.
    const holder = spawn('sqlite3', [join(app.dataDir, 'orvane.db')], { stdio: ['pipe', 'pipe', 'inherit'] });
    const held = new Promise<void>((resolve) => holder.stdout.on('data', (d: Buffer) => d.toString().includes('held') && resolve()));
    holder.stdin.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    await held;
    let busy: [string, boolean] | null;
    try {
      await actOn(driver, css('[data-section=transfer] [data-action=import-trello]'), press);
      // The note and the disabled buttons read in one script.
      busy = await driver.wait(
        () =>
          driver.executeScript<[string, boolean] | null>(`
            const note = document.querySelector('[data-section=transfer] [data-busy-note]');
            if (!note) return null;
            return [note.textContent.trim(), document.querySelector('[data-action=import-notion]').disabled];`),
        4_000,
      );
    } finally {
      holder.stdin.end('ROLLBACK;\n.quit\n');
    }
    expect(busy).toEqual(['Đang xử lý...', true]);
    expect(await toastText('success', before)).toBe('Đã nhập 1 dự án và 3000 công việc');
    expect(await countOf(driver, css('[data-section=transfer] [data-busy-note]'))).toBe(0);
    const projects = ok<{ name: string; taskTotal: number; taskDone: number }[]>(
      await invokeFromPage(driver, 'projects_list', { filter: {} }),
    );
    expect(projects.find((p) => p.name === 'Bảng lớn')).toMatchObject({ taskTotal: 3000, taskDone: 1000 });
  });

  it('the Markdown folder button imports every note of the chosen folder, found by search afterwards', async () => {
    const { driver } = app;
    const folder = join(app.home, 'so tay');
    mkdirSync(join(folder, 'dự án', 'cũ'), { recursive: true });
    writeFileSync(join(folder, 'tuần này.md'), '# Kế hoạch tuần\n\n- gọi khách hàng Orbitalis\n');
    writeFileSync(join(folder, 'dự án', 'Roadmap.MD'), 'Q1: release the beta\n');
    writeFileSync(join(folder, 'dự án', 'cũ', 'ghi chú.markdown'), '\ufeff# Ghi chú cũ\r\n\r\nnội dung');
    writeFileSync(join(folder, 'ảnh.png'), 'not a note');
    setDialogAnswers(app, [folder]);
    await closeToasts(app.driver);
    await openSettings();
    const before = await toastsNow();
    await actOn(driver, css('[data-section=transfer] [data-action=import-markdown-folder]'), press);
    expect(await toastText('success', before)).toBe('Đã nhập 3 ghi chú');
    const found = ok<{ items: { title: string; snippet: string }[] }>(
      await invokeFromPage(driver, 'notes_page', { filter: { query: 'Orbitalis' } }),
    );
    expect(found.items.map((n) => n.title)).toEqual(['Kế hoạch tuần']);
    const titles = ok<{ items: { title: string }[] }>(
      await invokeFromPage(driver, 'notes_page', { filter: { query: 'beta' } }),
    );
    expect(titles.items.map((n) => n.title)).toEqual(['Roadmap']);
  });

  it('the ZIP button imports the Markdown entries of the chosen archive', async () => {
    const { driver } = app;
    const archive = join(app.home, 'notes.zip');
    execFileSync('python3', [
      '-c',
      `import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
z.writestr("notes/", "")
z.writestr("notes/họp.md", "# Biên bản họp Zephyrine\\n\\nnội dung")
z.writestr("__MACOSX/notes/._họp.md", "fork")
z.writestr("notes/logo.svg", "<svg/>")
z.close()`,
      archive,
    ]);
    setDialogAnswers(app, [archive]);
    await closeToasts(app.driver);
    await openSettings();
    const before = await toastsNow();
    await actOn(driver, css('[data-section=transfer] [data-action=import-zip]'), press);
    expect(await toastText('success', before)).toBe('Đã nhập 1 ghi chú');
    const found = ok<{ items: { title: string }[] }>(
      await invokeFromPage(driver, 'notes_page', { filter: { query: 'Zephyrine' } }),
    );
    expect(found.items.map((n) => n.title)).toEqual(['Biên bản họp Zephyrine']);
  });

  it('a board that is not JSON shows the import failure and adds nothing', async () => {
    const { driver } = app;
    const path = join(app.home, 'broken.json');
    writeFileSync(path, '{"name": "Hỏng", "cards": [');
    const count = ok<unknown[]>(await invokeFromPage(driver, 'projects_list', { filter: {} })).length;
    setDialogAnswers(app, [path]);
    await closeToasts(app.driver);
    await openSettings();
    const before = await toastsNow();
    await actOn(driver, css('[data-section=transfer] [data-action=import-trello]'), press);
    // The generic text, then the command's own reason, where the parse stopped and no library's words.
    expect(await toastText('error', before)).toMatch(
      /^Không nhập được dữ liệu: Dữ liệu không hợp lệ: File Trello JSON không hợp lệ: sai cú pháp JSON ở dòng 1, cột \d+$/,
    );
    expect(ok<unknown[]>(await invokeFromPage(driver, 'projects_list', { filter: {} }))).toHaveLength(count);
  });
});
