import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const openDialog = vi.fn(async (_o: unknown): Promise<string | string[] | null> => null);
const noteImportAttachment = vi.fn(async (_source: string): Promise<string> => 'orvane-attachment://x.png');
vi.mock('../lib/ipc', async (original) => ({ ...(await original<object>()), openDialog: (o: unknown) => openDialog(o) }));
vi.mock('../lib/commands', async (original) => {
  const real = await original<typeof import('../lib/commands')>();
  return { ...real, CommandApi: { ...real.CommandApi, noteImportAttachment: (s: string) => noteImportAttachment(s) } };
});

import { EditorView } from '@codemirror/view';
import MarkdownToolbar from './MarkdownToolbar.svelte';
import BodyEditor from './BodyEditor.svelte';
import type { TextEditor } from './textEditor';
import DateTimeDialog from './DateTimeDialog.svelte';
import { toasts } from '../shared/toasts.svelte';
import { reactiveProps } from '../shared/testProps.svelte';

let mounted: ReturnType<typeof mount>[] = [];
beforeEach(() => {
  openDialog.mockReset().mockResolvedValue(null);
  noteImportAttachment.mockReset().mockResolvedValue('orvane-attachment://x.png');
  toasts.items.splice(0);
});
afterEach(async () => {
  for (const c of mounted) await unmount(c);
  mounted = [];
  document.body.innerHTML = '';
});

const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));

/** The toolbar over the real body editor, as the note editor joins them: the host holds the body. */
function setup(body: string, start: number, end = start) {
  const props = reactiveProps({ body, editor: null as TextEditor | null });
  const changes: string[] = [];
  const pane = document.createElement('div');
  const target = document.createElement('div');
  document.body.append(target, pane);
  mounted.push(
    mount(BodyEditor as never, {
      target: pane,
      props: {
        get value() {
          return props.body;
        },
        docKey: 'n1',
        placeholder: 'Markdown',
        label: 'Markdown',
        onchange: (next: string) => {
          changes.push(next);
          props.body = next;
        },
        onready: (handle: TextEditor | null) => (props.editor = handle),
      },
    }),
  );
  mounted.push(
    mount(MarkdownToolbar as never, {
      target,
      props: {
        get editor() {
          return props.editor;
        },
        get body() {
          return props.body;
        },
        onedit: (next: string) => (props.body = next),
      },
    }),
  );
  flushSync();
  const view = EditorView.findFromDOM(pane)!;
  const content = view.contentDOM;
  const select = (from: number, to = from) => view.dispatch({ selection: { anchor: from, head: to } });
  select(start, end);
  const button = (label: string) => target.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
  const key = (init: KeyboardEventInit) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    content.dispatchEvent(e);
    flushSync();
    return e;
  };
  const shown = () => view.state.doc.toString();
  const caret = () => [view.state.selection.main.from, view.state.selection.main.to];
  return { view, content, props, button, key, select, shown, caret, changes };
}

describe('toolbar', () => {
  it('wraps the selection and puts it back on the next frame', async () => {
    const { content, props, button, caret } = setup('a word b', 2, 6);
    button('In đậm').click();
    expect(props.body).toBe('a **word** b');
    expect(caret()).toEqual([4, 8]);
    await frame();
    expect(document.activeElement).toBe(content);
  });

  it('takes back a toolbar edit with Ctrl+Z as one step', () => {
    const { props, button, key, shown } = setup('one\ntwo', 0, 7);
    button('Danh sách dấu chấm').click();
    expect(props.body).toBe('- one\n- two');
    key({ key: 'z', code: 'KeyZ', keyCode: 90, ctrlKey: true });
    expect([props.body, shown()]).toEqual(['one\ntwo', 'one\ntwo']);
    key({ key: 'y', code: 'KeyY', keyCode: 89, ctrlKey: true });
    expect(props.body).toBe('- one\n- two');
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

  it('continues a list on Enter, and leaves other Enters to the editor as a plain line break', () => {
    const { props, key, select } = setup('1. a', 4);
    expect(key({ key: 'Enter', code: 'Enter', keyCode: 13 }).defaultPrevented).toBe(true);
    expect(props.body).toBe('1. a\n2. ');
    props.body = '  plain';
    flushSync();
    select(7);
    key({ key: 'Enter', code: 'Enter', keyCode: 13 });
    // the editor's own Enter, without copying the line's indent
    expect(props.body).toBe('  plain\n');
  });

  it('keeps what is typed between an edit and the next frame', async () => {
    const { view, props, key, shown, caret } = setup('- a', 3);
    key({ key: 'Enter', code: 'Enter', keyCode: 13 });
    expect([shown(), caret()]).toEqual(['- a\n- ', [6, 6]]);
    view.dispatch(view.state.replaceSelection('b')); // a key typed at once
    await frame();
    expect([shown(), props.body, caret()]).toEqual(['- a\n- b', '- a\n- b', [7, 7]]);
  });

  it('shows a body the host replaces without reporting it back as an edit', () => {
    const { props, shown, changes, button } = setup('old', 0);
    props.body = 'a ticked [x] box';
    flushSync();
    expect([shown(), changes]).toEqual(['a ticked [x] box', []]);
    button('In đậm').click();
    expect(changes).toEqual(['**văn bản**a ticked [x] box']);
  });

  it('indents with Tab', () => {
    const { props, key } = setup('- a', 1);
    expect(key({ key: 'Tab', code: 'Tab' }).defaultPrevented).toBe(true);
    expect(props.body).toBe('  - a');
  });

  it('inserts a link from the dialog into the selection it was opened on', async () => {
    const { props, key, select } = setup('see docs here', 4, 8);
    key({ key: 'k', code: 'KeyK', ctrlKey: true });
    const dialog = document.querySelector('.link-form')!;
    const [text, url] = dialog.querySelectorAll('input');
    expect(text.value).toBe('docs');
    select(0); // moving away meanwhile changes nothing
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

  it('lays out its controls in the order they are drawn: the day, the time, the calendar, the buttons', () => {
    const target = document.createElement('div');
    document.body.append(target);
    mounted.push(mount(DateTimeDialog as never, { target, props: { oninsert: () => {}, onclose: () => {} } }));
    flushSync();
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    const where = (el: Element) => {
      if (el.closest('.date-field')) return 'day';
      if (el.closest('.popup')) return 'calendar';
      if (el.closest('.footer')) return 'buttons';
      if (el.matches('input[type="time"]')) return 'time';
      return el.closest('.header') ? 'close' : 'other';
    };
    const stops = [...dialog.querySelectorAll('input, button:not([disabled])')].filter((el) => (el as HTMLElement).tabIndex >= 0).map(where);
    expect(stops.filter((s, i) => s !== stops[i - 1])).toEqual(['close', 'day', 'time', 'calendar', 'buttons']);
  });
});
