import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn() }));

import { invoke } from '../lib/ipc';
import type { Category } from '../lib/types';
import { i18n } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import { mountPerTest, reactiveProps } from '../shared/testProps.svelte';
import CategorySidebar from './CategorySidebar.svelte';

const invoked = vi.mocked(invoke);
const mounted = mountPerTest(() => {
  invoked.mockReset();
  toasts.items.splice(0);
});

function category(id: string, name: string, color: string, itemCount: number): Category {
  return { id, scope: 'project', name, color, icon: null, sortOrder: 0, createdAt: 1, updatedAt: 1, itemCount };
}

const flush = async () => {
  for (let i = 0; i < 6; i++) await Promise.resolve();
  flushSync();
};

function setup(props: Partial<{ scope: string; categories: Category[]; selected: string }> = {}) {
  i18n.locale = 'vi';
  const onselect = vi.fn();
  const onchanged = vi.fn();
  const onopentrash = vi.fn();
  const all = reactiveProps({
    scope: 'project',
    categories: [category('c1', 'Game 2D', '#9b8cff', 5), category('c2', 'Tool', '#35c48f', 2)],
    selected: 'c1',
    totalCount: 9,
    uncategorizedCount: 2,
    onselect,
    onchanged,
    onopentrash,
    ...props,
  });
  const target = document.createElement('div');
  document.body.append(target);
  mounted.mount(CategorySidebar, { target, props: all });
  flushSync();
  const q = <T extends HTMLElement>(sel: string) => document.querySelector<T>(sel);
  const click = (sel: string) => {
    q(sel)!.click();
    flushSync();
  };
  const type = (value: string) => {
    const field = q<HTMLInputElement>('#category-name')!;
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };
  return { target, q, click, type, onselect, onchanged, onopentrash };
}

describe('CategorySidebar', () => {
  it('lists all, the categories and the uncategorised entry with their counts', () => {
    const s = setup();
    const items = [...s.target.querySelectorAll('.list .item')].map((b) => [
      b.querySelector('.name')!.textContent,
      b.querySelector('.count')!.textContent,
      b.getAttribute('aria-pressed'),
    ]);
    expect(items).toEqual([
      ['Tất cả', '9', 'false'],
      ['Game 2D', '5', 'true'],
      ['Tool', '2', 'false'],
      ['Chưa phân loại', '2', 'false'],
    ]);
    expect(s.q('.category-hint')).toBeNull();
    s.click('[data-category="none"]');
    s.click('.foot .item');
    expect(s.onselect).toHaveBeenCalledWith('none');
    expect(s.onopentrash).toHaveBeenCalledTimes(1);
    expect(s.q('[aria-label="Sửa Game 2D"]')).not.toBeNull();
  });

  it.each([
    ['project', 'Dự án'],
    ['note', 'Ghi chú'],
  ])('names the tab in the hint of a %s scope without categories', (scope, noun) => {
    const s = setup({ scope, categories: [] });
    expect(s.q('.category-hint')!.textContent).toContain(noun);
    expect(s.target.querySelectorAll('.list .item')).toHaveLength(2);
  });
});

describe('CategoryForm', () => {
  it('keeps a colour outside the palette and sends the trimmed name', async () => {
    const s = setup();
    s.click('[aria-label="Sửa Game 2D"]');
    expect(s.q<HTMLInputElement>('#category-name')!.maxLength).toBe(60);
    expect(document.querySelectorAll('.swatch.current')).toHaveLength(0);
    expect(s.q<HTMLInputElement>('.picker')!.value).toBe('#9b8cff');
    s.type('  Game 3D ');
    invoked.mockResolvedValueOnce(category('c1', 'Game 3D', '#9b8cff', 5));
    s.click('button[form="category-form"]');
    await flush();
    expect(invoked).toHaveBeenCalledWith('category_update', {
      id: 'c1',
      input: { scope: 'project', name: 'Game 3D', color: '#9b8cff' },
    });
    expect(s.onchanged).toHaveBeenCalledTimes(1);
    expect(s.q('#category-form')).toBeNull();
  });

  it('follows a swatch chosen after the picker, and stays open when the save fails', async () => {
    const s = setup({ scope: 'note' });
    s.click('.head button');
    const save = () => s.q<HTMLButtonElement>('button[form="category-form"]')!;
    expect(s.q<HTMLInputElement>('#category-name')!.placeholder).toBe('VD: Ý tưởng');
    expect(document.querySelector('.swatch.current')!.getAttribute('aria-label')).toBe('Màu nhấn #6c8cff');
    s.type('   ');
    expect(save().disabled).toBe(true);
    s.type('Ideas');
    const picker = s.q<HTMLInputElement>('.picker')!;
    picker.value = '#123456';
    picker.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(document.querySelectorAll('.swatch.current')).toHaveLength(0);
    s.click('.swatch:nth-child(4)');
    expect(picker.value).toBe('#ffd166');
    invoked.mockRejectedValueOnce('Category đã tồn tại');
    save().click();
    await flush();
    expect(invoked).toHaveBeenCalledWith('category_create', { input: { scope: 'note', name: 'Ideas', color: '#ffd166' } });
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'Không lưu được category']]);
    expect(s.q<HTMLInputElement>('#category-name')!.value).toBe('Ideas');
    expect(s.onchanged).not.toHaveBeenCalled();
  });
});

describe('CategoryForm refusals', () => {
  it.each([
    ['a clash of names says the name exists', 'Dữ liệu không hợp lệ: Đã có category tên "TOOL"', 'Đã có category tên “TOOL”. Hãy chọn tên khác.'],
    ['any other refusal is a failed save', 'Lỗi cơ sở dữ liệu: database is locked', 'Không lưu được category'],
  ])('%s', async (_name, refusal, shown) => {
    const s = setup();
    s.click('.head button');
    s.type('TOOL');
    invoked.mockRejectedValueOnce(refusal);
    s.click('button[form="category-form"]');
    await flush();
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', shown]]);
    expect(s.q<HTMLInputElement>('#category-name')!.value).toBe('TOOL');
  });
});

describe('deleting a category', () => {
  it.each([
    ['the selected one goes back to all', 'c1', null, ['all'], 1],
    ['another one keeps the selection', 'c2', null, [], 1],
    ['a failure reloads nothing', 'c1', 'locked', [], 0],
  ])('%s', async (_name, selected, failure, selections, reloads) => {
    const s = setup({ selected });
    s.click('[aria-label="Xóa Game 2D"]');
    const dialog = s.q('[role="dialog"]')!;
    expect(dialog.querySelector('.message')!.textContent).toBe('Xóa category “Game 2D”?');
    expect(dialog.textContent).toContain('5 dự án trong category này sẽ chuyển sang “Chưa phân loại”');
    if (failure) invoked.mockRejectedValueOnce(failure);
    else invoked.mockResolvedValueOnce(null);
    dialog.querySelector<HTMLButtonElement>('.btn-danger')!.click();
    await flush();
    expect(invoked).toHaveBeenCalledWith('category_delete', { id: 'c1' });
    expect(s.q('[role="dialog"]')).toBeNull();
    expect(s.onselect.mock.calls.map((c) => c[0])).toEqual(selections);
    expect(s.onchanged).toHaveBeenCalledTimes(reloads);
    expect(toasts.items.map((t) => t.message)).toEqual([
      failure ? 'Không xóa được category' : 'Đã xóa category “Game 2D”',
    ]);
  });
});

describe('the delete confirmation of a category', () => {
  // the count in the language's plural forms, the noun in the sentence's own case
  it.each([
    ['vi', 'project', 0, 'Category này không chứa mục nào. Có thể phục hồi category trong Thùng rác.'],
    ['en', 'project', 0, 'This category holds nothing. It can be restored from Trash.'],
    ['vi', 'project', 5, '5 dự án trong category này sẽ chuyển sang “Chưa phân loại”, không bị xóa. Có thể phục hồi category trong Thùng rác.'],
    ['vi', 'note', 2, '2 ghi chú trong category này sẽ chuyển sang “Chưa phân loại”, không bị xóa. Có thể phục hồi category trong Thùng rác.'],
    ['en', 'project', 1, '1 project in this category will become Uncategorized, not deleted. The category can be restored from Trash.'],
    ['en', 'note', 3, '3 notes in this category will become Uncategorized, not deleted. The category can be restored from Trash.'],
    ['de', 'project', 1, '1 Projekt in dieser Kategorie wird zu „Ohne Kategorie“ und nicht gelöscht. Die Kategorie lässt sich aus dem Papierkorb wiederherstellen.'],
    ['fr', 'note', 2, '2 notes de cette catégorie passeront en « Sans catégorie », sans être supprimées. La catégorie peut être restaurée depuis la corbeille.'],
    ['ru', 'project', 5, '5 проектов из этой категории перейдут в «Без категории» и не будут удалены. Категорию можно восстановить из корзины.'],
    ['ru', 'note', 21, '21 заметка из этой категории перейдёт в «Без категории» и не будет удалена. Категорию можно восстановить из корзины.'],
    ['ja', 'project', 2, 'このカテゴリのプロジェクト 2 件は削除されず「未分類」になります。カテゴリはゴミ箱から復元できます。'],
  ] as const)('in %s, for %s categories with %s items, says what becomes of them', (lang, scope, count, detail) => {
    const s = setup({ scope, categories: [category('c1', 'Trống', '#9b8cff', count)] });
    i18n.locale = lang;
    flushSync();
    s.q<HTMLButtonElement>('.action.delete')!.click();
    flushSync();
    expect(s.q('[role="dialog"] .detail')!.textContent!.trim()).toBe(detail);
  });
});
