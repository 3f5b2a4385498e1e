import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const openDialog = vi.fn(async (_o: unknown): Promise<string | string[] | null> => null);
const noteImportAttachment = vi.fn(async (_source: string): Promise<string> => 'orvane-attachment://x.png');
vi.mock('../lib/ipc', async (original) => ({ ...(await original<object>()), openDialog: (o: unknown) => openDialog(o) }));
vi.mock('../lib/commands', async (original) => {
  const real = await original<typeof import('../lib/commands')>();
  return { ...real, CommandApi: { ...real.CommandApi, noteImportAttachment: (s: string) => noteImportAttachment(s) } };
});

import MarkdownToolbar from './MarkdownToolbar.svelte';
import DateTimeDialog from './DateTimeDialog.svelte';
import { toasts } from '../shared/toasts.svelte';
import { reactiveProps } from '../shared/testProps.svelte';

let mounted: ReturnType<typeof mount>[] = [];
beforeEach(() => {
  openDialog.mockReset().mockResolvedValue(null);
  noteImportAttachment.mockReset().mockResolvedValue('orvane-attachment://x.png');
  toasts.items.splice(0);
});
afterEach(() => {
  for (const c of mounted) unmount(c);
  mounted = [];
  document.body.innerHTML = '';
});

const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));

function setup(body: string, start: number, end = start) {
  const area = document.createElement('textarea');
  document.body.append(area);
  area.value = body;
  area.setSelectionRange(start, end);
  const props = reactiveProps({
    textarea: area as HTMLTextAreaElement | null,
    body,
    onedit: (next: string) => {
      props.body = next;
      area.value = next;
    },
  });
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push(mount(MarkdownToolbar as never, { target, props }));
  flushSync();
  const button = (label: string) => target.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
  const key = (init: KeyboardEventInit) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    area.dispatchEvent(e);
    flushSync();
    return e;
  };
  return { area, props, button, key };
}

describe('toolbar', () => {
  it('wraps the selection and puts it back on the next frame', async () => {
    const { area, props, button } = setup('a word b', 2, 6);
    button('In đậm').click();
    expect(props.body).toBe('a **word** b');
    await frame();
    expect([area.selectionStart, area.selectionEnd]).toEqual([4, 8]);
    expect(document.activeElement).toBe(area);
  });

  it('has the five groups with a label on every button', () => {
    setup('', 0);
    const bar = document.querySelector('[role="toolbar"]')!;
    expect(bar.getAttribute('aria-label')).toBe('Thanh công cụ Markdown');
    expect(bar.querySelectorAll('.group')).toHaveLength(5);
    const buttons = [...bar.querySelectorAll('button')];
    expect(buttons).toHaveLength(21);
    for (const b of buttons) expect(b.getAttribute('aria-label')).toBeTruthy();
  });

  it('answers the keys of the text area by physical digit keys', () => {
    const { props, key } = setup('one\ntwo', 0, 7);
    expect(key({ key: '(', code: 'Digit8', ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true);
    expect(props.body).toBe('- one\n- two');
  });

  it('continues a list on Enter and leaves other Enters alone', () => {
    const { area, props, key } = setup('1. a', 4);
    expect(key({ key: 'Enter', code: 'Enter' }).defaultPrevented).toBe(true);
    expect(props.body).toBe('1. a\n2. ');
    area.value = props.body = 'plain';
    area.setSelectionRange(5, 5);
    expect(key({ key: 'Enter', code: 'Enter' }).defaultPrevented).toBe(false);
    expect(props.body).toBe('plain');
  });

  it('keeps what is typed between an edit and the next frame', async () => {
    const { area, props, key } = setup('- a', 3);
    key({ key: 'Enter', code: 'Enter' });
    expect([area.value, area.selectionStart]).toEqual(['- a\n- ', 6]);
    area.setRangeText('b', 6, 6, 'end'); // a key typed at once
    area.dispatchEvent(new Event('input'));
    props.body = area.value;
    await frame();
    expect([area.value, area.selectionStart]).toEqual(['- a\n- b', 7]);
  });

  it('indents with Tab', () => {
    const { props, key } = setup('- a', 1);
    expect(key({ key: 'Tab', code: 'Tab' }).defaultPrevented).toBe(true);
    expect(props.body).toBe('  - a');
  });

  it('inserts a link from the dialog into the selection it was opened on', async () => {
    const { area, props, key } = setup('see docs here', 4, 8);
    key({ key: 'k', code: 'KeyK', ctrlKey: true });
    const dialog = document.querySelector('.link-form')!;
    const [text, url] = dialog.querySelectorAll('input');
    expect(text.value).toBe('docs');
    area.setSelectionRange(0, 0); // moving away meanwhile changes nothing
    url.value = 'ftp://x.example/';
    url.dispatchEvent(new Event('input', { bubbles: true }));
    (document.querySelector('button[type="submit"]') as HTMLButtonElement).click();
    flushSync();
    expect(document.querySelector('.error')?.textContent).toBe('Hãy nhập URL HTTP, HTTPS hoặc email hợp lệ.');
    expect(props.body).toBe('see docs here');
    url.value = 'en.wikipedia.org/wiki/A_(b';
    url.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(document.querySelector('.error')).toBeNull();
    (document.querySelector('button[type="submit"]') as HTMLButtonElement).click();
    flushSync();
    expect(props.body).toBe('see [docs](https://en.wikipedia.org/wiki/A_%28b) here');
    expect(document.querySelector('.link-form')).toBeNull();
  });

  it('refuses an http image address', () => {
    const { props, button } = setup('', 0);
    button('Ảnh từ URL').click();
    flushSync();
    const [, url] = document.querySelectorAll<HTMLInputElement>('.link-form input');
    url.value = 'http://i.example/a.png';
    url.dispatchEvent(new Event('input', { bubbles: true }));
    (document.querySelector('button[type="submit"]') as HTMLButtonElement).click();
    flushSync();
    expect(document.querySelector('.error')?.textContent).toBe('Hãy nhập URL ảnh HTTPS hợp lệ.');
    url.value = 'https://i.example/a.png';
    url.dispatchEvent(new Event('input', { bubbles: true }));
    (document.querySelector('button[type="submit"]') as HTMLButtonElement).click();
    flushSync();
    expect(props.body).toBe('![hình ảnh](https://i.example/a.png)');
  });

  it('imports a local image and inserts it with its name as text', async () => {
    openDialog.mockResolvedValue('/home/u/Pictures/My [pic].final.png');
    noteImportAttachment.mockResolvedValue('orvane-attachment://0190-ab.png');
    const { props, button } = setup('ab', 1);
    button('Ảnh từ máy').click();
    await vi.waitFor(() => expect(props.body).toBe('a![My \\[pic\\].final](orvane-attachment://0190-ab.png)b'));
    expect(noteImportAttachment).toHaveBeenCalledWith('/home/u/Pictures/My [pic].final.png');
    const options = openDialog.mock.calls[0][0] as { filters: { extensions: string[] }[]; multiple: boolean };
    expect(options.multiple).toBe(false);
    expect(options.filters[0].extensions).toEqual(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'avif']);
    expect(button('Ảnh từ máy').disabled).toBe(false);
  });

  it('inserts nothing when the dialog is cancelled or the import fails', async () => {
    const { props, button } = setup('ab', 1);
    button('Ảnh từ máy').click();
    await vi.waitFor(() => expect(openDialog).toHaveBeenCalledTimes(1));
    expect(noteImportAttachment).not.toHaveBeenCalled();
    openDialog.mockResolvedValue('/x/a.tiff');
    let fail!: (e: unknown) => void;
    noteImportAttachment.mockReturnValue(new Promise((_, reject) => (fail = reject)));
    button('Ảnh từ máy').click();
    await vi.waitFor(() => expect(noteImportAttachment).toHaveBeenCalled());
    flushSync();
    expect(button('Ảnh từ máy').disabled).toBe(true);
    fail('Dữ liệu không hợp lệ: Chỉ hỗ trợ PNG, JPG, GIF, WebP, BMP và AVIF.');
    await vi.waitFor(() => expect(toasts.items.map((t) => t.message)).toEqual(['Không nhập được ảnh']));
    flushSync();
    expect(button('Ảnh từ máy').disabled).toBe(false);
    expect(props.body).toBe('ab');
  });
});

describe('DateTimeDialog', () => {
  it('answers the chosen day at the typed hour and minute', () => {
    const oninsert = vi.fn();
    const target = document.createElement('div');
    document.body.append(target);
    mounted.push(mount(DateTimeDialog as never, { target, props: { oninsert, onclose: () => {} } }));
    flushSync();
    const time = document.querySelector<HTMLInputElement>('input[type="time"]')!;
    time.value = '09:05';
    time.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    (document.querySelector('button[type="submit"]') as HTMLButtonElement).click();
    const expected = new Date();
    expected.setHours(9, 5, 0, 0);
    expect(oninsert).toHaveBeenCalledWith(expected.getTime());
    time.value = '';
    time.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect((document.querySelector('button[type="submit"]') as HTMLButtonElement).disabled).toBe(true);
  });
});
