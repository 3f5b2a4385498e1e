// Quick capture: what the note it creates holds, when Save can be pressed,
// and a failed save that keeps the dialog and its text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const noteCreate = vi.hoisted(() => vi.fn(async (_input: unknown): Promise<unknown> => ({ id: 'n1' })));
vi.mock('../lib/commands', () => ({ CommandApi: { noteCreate: (input: unknown) => noteCreate(input) } }));

import QuickCapture from './QuickCapture.svelte';
import { i18n } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import { settle } from '../shared/testControls';
import { q } from '../shared/testDom';

let component: ReturnType<typeof mount> | undefined;
let onclose: ReturnType<typeof vi.fn<() => void>>;
let oncreated: ReturnType<typeof vi.fn<(id: string | null) => void>>;

beforeEach(() => {
  noteCreate.mockClear();
  toasts.items.splice(0);
  onclose = vi.fn<() => void>();
  oncreated = vi.fn<(id: string | null) => void>();
  const target = document.createElement('div');
  document.body.append(target);
  component = mount(QuickCapture, { target, props: { onclose, oncreated } });
  flushSync();
});

afterEach(async () => {
  if (component) await unmount(component);
  document.body.innerHTML = '';
  i18n.locale = 'vi';
  vi.useRealTimers();
});

const save = () => q<HTMLButtonElement>('button[type=submit]')!;

function fill(title: string, body: string) {
  const t = q<HTMLInputElement>('input[name=title]')!;
  const b = q<HTMLTextAreaElement>('textarea[name=body]')!;
  t.value = title;
  t.dispatchEvent(new Event('input', { bubbles: true }));
  b.value = body;
  b.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

// Enter in the title field submits the form.
function submit() {
  q<HTMLFormElement>('form.quick-capture')!.requestSubmit();
}

describe('QuickCapture', () => {
  it('keeps Save disabled while title and body are blank, and a submit does nothing', async () => {
    expect(save().disabled).toBe(true);
    fill('   ', ' \n\t ');
    expect(save().disabled).toBe(true);
    submit();
    await settle();
    expect(noteCreate).not.toHaveBeenCalled();
    fill('', 'x');
    expect(save().disabled).toBe(false);
    expect(q<HTMLInputElement>('input[name=title]')!.maxLength).toBe(180);
  });

  it.each([
    ['vi', '', '\nIdea\n\n', 'Ghi nhanh', '\nIdea\n\n'],
    ['en', '  ', 'x', 'Quick note', 'x'],
    ['en', '  Trip  ', '', 'Trip', ''],
  ] as const)('in %s, title %j and body %j make the note %j / %j of today at noon', async (lang, title, body, storedTitle, storedBody) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 4, 3, 23, 41, 7));
    i18n.locale = lang;
    fill(title, body);
    submit();
    await vi.waitFor(() => expect(oncreated).toHaveBeenCalledTimes(1));
    // the note made, for the Notes tab to focus
    expect(oncreated).toHaveBeenCalledWith('n1');
    expect(noteCreate).toHaveBeenCalledWith({
      title: storedTitle,
      body: storedBody,
      noteDate: new Date(2026, 4, 3, 12, 0, 0, 0).getTime(),
    });
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([
      ['success', lang === 'vi' ? 'Đã lưu ghi chú' : 'Note saved'],
    ]);
  });

  it('disables Save while saving; a failure keeps the dialog and its text with its own toast', async () => {
    let refuse: (reason: unknown) => void = () => {};
    noteCreate.mockImplementationOnce(() => new Promise((_ok, fail) => (refuse = fail)));
    fill('Keep me', 'body');
    submit();
    flushSync();
    expect(save().disabled).toBe(true);
    refuse('Ứng dụng đang bị khóa');
    await settle();
    flushSync();
    expect(oncreated).not.toHaveBeenCalled();
    expect(save().disabled).toBe(false);
    expect(q<HTMLInputElement>('input[name=title]')!.value).toBe('Keep me');
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', 'Không lưu được ghi chú']]);
  });

  it.each([
    [[], 'Mở nhanh bằng Ctrl+Alt+N hoặc menu khay hệ thống.'],
    [['tray'], 'Mở nhanh bằng Ctrl+Alt+N.'],
    [['shortcut'], 'Mở nhanh từ menu khay hệ thống.'],
    [['tray', 'shortcut'], null],
  ])('on a desktop that lacks %j the hint names only what it has', (lacks, hint) => {
    void unmount(component!);
    component = mount(QuickCapture, { target: document.body, props: { onclose, oncreated, lacks } });
    flushSync();
    expect(document.querySelector('.hint')?.textContent ?? null).toBe(hint);
  });

  it('Cancel closes without saving', () => {
    fill('a', 'b');
    [...document.querySelectorAll<HTMLButtonElement>('.footer button')].find((b) => b.type === 'button')!.click();
    expect(onclose).toHaveBeenCalledTimes(1);
    expect(noteCreate).not.toHaveBeenCalled();
  });
});
