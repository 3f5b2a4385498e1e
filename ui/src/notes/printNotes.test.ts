// The print view: paged loading of every printable note, the wait for its
// pictures, one print dialog, and the failure that prints nothing.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import PrintNotes from './PrintNotes.svelte';
import { i18n } from '../shared/i18n';
import { imageSettled, loadPrintEntries, printable, type PrintApi } from './printNotes';
import type { Note } from '../lib/types';
import { listItem, note } from './testNote';

// A back end holding `notes` in list order; it records every page asked for.
function fakeApi(notes: Note[], over: Partial<PrintApi> = {}) {
  const pages: [unknown, number, number][] = [];
  const reads: string[] = [];
  const api: PrintApi = {
    loadLanguage: async () => {},
    noteAttachmentsDir: async () => '/data/attachments',
    notesPage: async (filter, offset, limit) => {
      pages.push([filter, offset, limit]);
      return { items: notes.slice(offset, offset + limit).map(listItem), total: notes.length };
    },
    noteGet: async (id) => {
      reads.push(id);
      const found = notes.find((n) => n.id === id);
      if (!found) throw 'Không tìm thấy ghi chú';
      return found;
    },
    ...over,
  };
  return { api, pages, reads };
}

const many = (count: number) => Array.from({ length: count }, (_, i) => note(String(i + 1)));

describe('loadPrintEntries', () => {
  it('asks pages of 200 until the total is reached, then reads every note in list order', async () => {
    const notes = many(450);
    const { api, pages, reads } = fakeApi(notes);
    const entries = await loadPrintEntries(api);
    expect(pages).toEqual([
      [{ includeArchived: false }, 0, 200],
      [{ includeArchived: false }, 200, 200],
      [{ includeArchived: false }, 400, 200],
    ]);
    expect(reads).toHaveLength(450);
    expect(entries.map((e) => e.id)).toEqual(notes.map((n) => n.id));
  });

  it('stops at an empty page even when the total promised more', async () => {
    const { api, pages } = fakeApi(many(3), {
      notesPage: async (_f, offset) => {
        pages.push([null, offset, 200]);
        return { items: offset === 0 ? many(3).map(listItem) : [], total: 10 };
      },
    });
    expect(await loadPrintEntries(api)).toHaveLength(3);
    expect(pages.map((p) => p[1])).toEqual([0, 3]);
  });

  it('titles, dates and renders each note with the attachments folder', async () => {
    const { api } = fakeApi([
      note('a', { title: '  Plan  ', body: '**bold**', noteDate: 1_765_000_000_000 }),
      note('b', { title: ' ', body: '## Heading of the body\n\ntext' }),
      note('c', { title: '', body: '![pic](orvane-attachment://x.png)' }),
      note('d', { title: '', body: '' }),
    ]);
    const [a, b, c, d] = await loadPrintEntries(api);
    expect([a.title, a.date]).toEqual(['Plan', 1_765_000_000_000]);
    expect(a.html).toContain('<strong>bold</strong>');
    expect([b.title, b.date]).toEqual(['Heading of the body\n\ntext', null]);
    expect(c.html).toMatch(/<img[^>]+src="[^"]*x\.png"/);
    expect(d.title).toBe('(chưa có tiêu đề)');
    expect(d.html).toContain('md-empty');
  });

  it('rejects with the back end text when any note cannot be read', async () => {
    const { api } = fakeApi(many(3), {
      noteGet: async (id) => (id === '2' ? Promise.reject('Không tìm thấy ghi chú') : note(id)),
    });
    await expect(loadPrintEntries(api)).rejects.toBe('Không tìm thấy ghi chú');
  });
});

describe('imageSettled', () => {
  afterEach(() => vi.useRealTimers());

  it('switches the picture to eager loading and waits for load, error or 8 s at most', async () => {
    vi.useFakeTimers();
    const results: string[] = [];
    const imgs = ['load', 'error', 'never'].map((kind) => {
      const img = document.createElement('img');
      img.loading = 'lazy';
      Object.defineProperty(img, 'complete', { value: false });
      void imageSettled(img).then(() => results.push(kind));
      return img;
    });
    imgs[0].dispatchEvent(new Event('load'));
    imgs[1].dispatchEvent(new Event('error'));
    await vi.advanceTimersByTimeAsync(7999);
    expect(results).toEqual(['load', 'error']);
    await vi.advanceTimersByTimeAsync(1);
    expect(results).toEqual(['load', 'error', 'never']);
    expect(imgs.map((i) => i.loading)).toEqual(['eager', 'eager', 'eager']);
  });
});

describe('PrintNotes', () => {
  let component: ReturnType<typeof mount> | undefined;
  afterEach(async () => {
    if (component) await unmount(component);
    component = undefined;
    document.body.innerHTML = '';
    i18n.locale = 'vi';
  });

  async function render(api: PrintApi) {
    const print = vi.fn();
    const target = document.createElement('div');
    document.body.append(target);
    component = mount(PrintNotes, { target, props: { api, print } });
    flushSync();
    await vi.waitFor(() => expect(target.querySelector('.sheet > p:only-child')?.textContent).not.toBe('Đang tải...'));
    await new Promise((r) => setTimeout(r, 0));
    return { target, print };
  }

  it('lays out one article per note and opens the print dialog once', async () => {
    const { api } = fakeApi([note('a', { noteDate: 1_765_000_000_000 }), note('b')]);
    const { target, print } = await render(api);
    await vi.waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    const articles = [...target.querySelectorAll('article')];
    expect(articles.map((a) => a.querySelector('h1')?.textContent)).toEqual(['Note a', 'Note b']);
    expect(articles.map((a) => a.querySelector('.date') !== null)).toEqual([true, false]);
    expect(target.querySelector('.count')?.textContent).toBe('2 ghi chú');
    expect(document.documentElement.classList.contains('print-notes-mode')).toBe(true);
    expect(document.title).toBe('Xuất ghi chú ra PDF');
    target.querySelector<HTMLButtonElement>('.open-dialog')!.click();
    expect(print).toHaveBeenCalledTimes(2);
  });

  it('shows the empty text and still opens the print dialog', async () => {
    const { target, print } = await render(fakeApi([]).api);
    await vi.waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    expect(target.querySelector('.sheet')?.textContent?.trim()).toBe('Không có ghi chú để in.');
  });

  it('shows a refusal in red, no partial document and no print dialog', async () => {
    const { api } = fakeApi(many(3), {
      notesPage: async () => Promise.reject('Ứng dụng đang bị khóa'),
    });
    const { target, print } = await render(api);
    await vi.waitFor(() => expect(target.querySelector('.error')?.textContent).toBe('Ứng dụng đang bị khóa'));
    // The steps an automatic print waits for, taken after the refusal showed: a print still to
    // come would have come before they end.
    await tick();
    await printable(target);
    expect(print).not.toHaveBeenCalled();
    expect(target.querySelectorAll('article')).toHaveLength(0);
    const button = target.querySelector<HTMLButtonElement>('.open-dialog')!;
    expect(button.disabled).toBe(false);
    // ... and the print the component would call is this one
    button.click();
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('drops the print mode of the root element when it goes away', async () => {
    await render(fakeApi([]).api);
    await unmount(component!);
    component = undefined;
    expect(document.documentElement.classList.contains('print-notes-mode')).toBe(false);
  });
});
