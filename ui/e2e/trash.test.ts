// The trash dialog in the real application: a deleted note comes back from the
// Notes tab's trash, and emptying the trash goes through its confirmation.
import { describe, expect, it } from 'vitest';
import { By, type WebElement } from 'selenium-webdriver';
import { located, gone, actOn, clickInPage, eventually, invokeOk, waitForDialog, useApp } from './harness';

const app = useApp();

const css = (selector: string) => By.css(selector);

const press = (el: WebElement) => clickInPage(app.driver, el);

const ok = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeOk<T>(app.driver, cmd, args);

const texts = (selector: string) =>
  app.driver.executeScript<string[]>(
    `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());`,
    selector,
  );
const toastTexts = () => texts('.toast');
const trashLabels = () => texts('.trash-row .trash-label');
const noteTitles = () => texts('[data-notes-list] .card-title');

async function showTab(tab: 'projects' | 'notes'): Promise<void> {
  await actOn(app.driver, css(`[data-tab=${tab}]`), press, 20_000);
  const view = tab === 'notes' ? '[data-view=notes]' : '.projects-view';
  await located(app.driver, css(view), 10_000, `the ${tab} tab did not show`);
}

/** Opens the trash with the shown tab's own trash button (in its category sidebar). */
async function openTrash(): Promise<void> {
  await actOn(app.driver, css('.workspace button.trash'), press, 10_000);
  await located(app.driver, css('[role=dialog]'), 10_000);
  await waitForDialog(app.driver);
  await eventually(
    () => app.driver.executeScript<boolean>(`return !document.querySelector('[role=dialog]').textContent.includes('Đang tải')`),
    (done) => done,
  );
}

/** The button reading `text` in the dialog opened last. */
const buttonIn = (text: string) => By.xpath(`(//*[@role='dialog'])[last()]//button[normalize-space()='${text}']`);

/** Presses that button, found anew at the press: the dialog redraws its rows as they change. */
const pressButton = (text: string) => actOn(app.driver, buttonIn(text), press);

describe('trash dialog', () => {
  it('restores a deleted note from the Notes tab and shows it in the list again', async () => {
    const note = await ok<{ id: string }>('note_create', { input: { title: 'Nhật ký tàu', body: 'Ra khơi' } });
    await ok('note_delete', { id: note.id });
    await showTab('notes');
    await eventually(noteTitles, (t) => !t.includes('Nhật ký tàu'));
    await openTrash();
    expect(await trashLabels()).toEqual(['Nhật ký tàu']);
    expect(await actOn(app.driver, css('.trash-row .badge'), (el) => el.getText())).toBe('Ghi chú');
    await actOn(app.driver, css('.trash-row [data-action=restore]'), press);
    await eventually(toastTexts, (t) => t.some((m) => m.includes('Đã phục hồi “Nhật ký tàu”')));
    await eventually(trashLabels, (l) => l.length === 0);
    expect(await actOn(app.driver, css('[role=dialog]'), (el) => el.getText())).toContain('Thùng rác đang trống.');
    await pressButton('Đóng');
    await gone(app.driver, css('[role=dialog]'), 10_000);
    // the Notes tab was built anew and lists the note again
    expect(await eventually(noteTitles, (t) => t.includes('Nhật ký tàu'))).toContain('Nhật ký tàu');
    const back = await ok<{ id: string; title: string }>('note_get', { id: note.id });
    expect(back.title).toBe('Nhật ký tàu');
  });

  it('restoring a project from the Projects tab shows its reward after the success toast', async () => {
    // priority 2 at 40 %: the milestones 20 and 40, 25 points each
    const project = await ok<{ project: { id: string } }>('project_create', { input: { name: 'Hải đăng', progress: 40 } });
    await ok('project_delete', { id: project.project.id });
    await showTab('projects');
    await openTrash();
    expect(await trashLabels()).toEqual(['Hải đăng']);
    // the earlier toasts closed, so that these two have the stack's rows
    await app.driver.executeScript(`document.querySelectorAll('.stack .toast button').forEach((b) => b.click())`);
    await gone(app.driver, css('.stack .toast'), 10_000);
    await actOn(app.driver, css('.trash-row [data-action=restore]'), press);
    const shown = await eventually(toastTexts, (t) => t.some((m) => m.startsWith('+50 điểm')));
    const success = shown.findIndex((m) => m.includes('Đã phục hồi “Hải đăng”'));
    const reward = shown.findIndex((m) => m.startsWith('+50 điểm'));
    expect(success).toBeGreaterThanOrEqual(0);
    expect(reward).toBeGreaterThan(success);
    expect(shown[reward]).toContain('20%, 40%');
    expect(await ok<{ points: number }>('rank_status')).toMatchObject({ points: 50 });
    await pressButton('Đóng');
    await gone(app.driver, css('[role=dialog]'), 10_000);
  });

  it('empties the whole trash through its confirmation, also what the tab does not list', async () => {
    const note = await ok<{ id: string }>('note_create', { input: { title: 'Bản nháp cũ' } });
    const project = await ok<{ project: { id: string } }>('project_create', { input: { name: 'Dự án bỏ' } });
    await ok('note_delete', { id: note.id });
    await ok('project_delete', { id: project.project.id });
    // the Projects tab lists the project, not the note
    await showTab('projects');
    await openTrash();
    expect(await trashLabels()).toEqual(['Dự án bỏ']);
    await pressButton('Đóng');
    await gone(app.driver, css('[role=dialog]'), 10_000);
    await showTab('notes');
    await openTrash();
    // the Notes tab lists the note, not the project; the count covers both
    expect(await trashLabels()).toEqual(['Bản nháp cũ']);
    await pressButton('Dọn sạch');
    await eventually(
      () => texts('[role=dialog] .message'),
      (m) => m.includes('Xóa vĩnh viễn khỏi thùng rác: 1 dự án và 1 ghi chú?'),
    );
    await waitForDialog(app.driver);
    await pressButton('Dọn sạch');
    await eventually(toastTexts, (t) => t.includes('Đã dọn sạch thùng rác'));
    await eventually(
      () => app.driver.executeScript<number>(`return document.querySelectorAll('[role=dialog]').length`),
      (n) => n === 1,
    );
    expect(await actOn(app.driver, css('[role=dialog]'), (el) => el.getText())).toContain('Thùng rác đang trống.');
    expect(await ok<unknown[]>('trash_list')).toEqual([]);
    expect(await actOn(app.driver, buttonIn('Dọn sạch'), (el) => el.isEnabled())).toBe(false);
  });

  it('from the Projects tab, says where the trashed notes are and names them and the tasks in the confirmation', async () => {
    // whatever an earlier case left open goes first
    await app.driver.executeScript(`document.querySelectorAll('[role=dialog] .close-btn').forEach((b) => b.click())`);
    await gone(app.driver, css('[role=dialog]'), 10_000);
    await ok('trash_purge_all');
    for (const title of ['Ghi chú A', 'Ghi chú B']) {
      const note = await ok<{ id: string }>('note_create', { input: { title } });
      await ok('note_delete', { id: note.id });
    }
    const project = await ok<{ project: { id: string } }>('project_create', { input: { name: 'Còn sống' } });
    const task = await ok<{ id: string }>('task_create', { projectId: project.project.id, input: { title: 'Việc bỏ' } });
    await ok('task_delete', { id: task.id });
    await showTab('projects');
    await openTrash();
    expect(await trashLabels()).toEqual([]);
    expect((await texts('[role=dialog] [data-trash-empty]'))[0]).toContain('Thùng rác còn 2 ghi chú: mở Thùng rác từ tab Ghi chú để xem.');
    // the focus starts on Close, not on the red button
    const focus = () =>
      app.driver.executeScript<string>(`const a = document.activeElement; return a.closest('[role=dialog]') ? a.textContent.trim() : a.tagName`);
    expect(await eventually(focus, (f) => f === 'Đóng')).toBe('Đóng');
    await pressButton('Dọn sạch');
    const message = await eventually(
      () => texts('[role=dialog] .message'),
      (m) => m.length > 0,
    );
    expect(message).toEqual(['Xóa vĩnh viễn khỏi thùng rác: 2 ghi chú và 1 công việc?']);
    await waitForDialog(app.driver);
    await pressButton('Dọn sạch');
    await eventually(
      () => app.driver.executeScript<number>(`return document.querySelectorAll('[role=dialog]').length`),
      (n) => n === 1,
    );
    expect(await eventually(focus, (f) => f === 'Đóng')).toBe('Đóng');
    expect(await ok('trash_counts')).toEqual({ projects: 0, notes: 0, categories: 0, tasks: 0 });
    await pressButton('Đóng');
    await gone(app.driver, css('[role=dialog]'), 10_000);
  });
});
