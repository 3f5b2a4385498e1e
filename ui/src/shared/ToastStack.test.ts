// The toast stack beside the open dialogs: it never takes their room, shows at most a few rows,
// and the toasts that do not fit wait, their countdown stopped, behind one line that counts them.
// Layout is stubbed (jsdom has none): a 1180 × 760 window, the stack 360 wide at the right; each
// toast as laid out unseen is 40 px high, a line 30 px.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ToastStack from './ToastStack.svelte';
import { TOAST_MS, toasts } from './toasts.svelte';
import { nextModalId, pushModal, removeModal } from './modalStack';

type Box = { top: number; bottom: number; left: number; right: number };
const box = (b: Box) => ({ ...b, width: b.right - b.left, height: b.bottom - b.top, x: b.left, y: b.top, toJSON: () => b }) as DOMRect;

const TOAST = 40;
const LINE = 30;
let boxes: Map<Element, Box>;
let view: ReturnType<typeof mount> | null = null;
let dialogs: number[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  boxes = new Map();
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this.classList.contains('stack')) {
      const bottom = 760 - parseFloat((this as HTMLElement).style.bottom || '16');
      const rows = this.querySelectorAll('.toast').length;
      return box({ top: bottom - rows * TOAST, bottom, left: 804, right: 1164 });
    }
    if (this.classList.contains('probe-line')) return box({ top: 0, bottom: LINE, left: 804, right: 1164 });
    if (this.classList.contains('probe-toast')) return box({ top: 0, bottom: TOAST, left: 804, right: 1164 });
    return box(boxes.get(this) ?? { top: 0, bottom: 0, left: 0, right: 0 });
  });
  const target = document.createElement('div');
  document.body.append(target);
  view = mount(ToastStack, { target });
  flushSync();
});

afterEach(async () => {
  for (const id of dialogs) removeModal(id);
  dialogs = [];
  if (view) await unmount(view);
  view = null;
  toasts.items.splice(0);
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const nextFrame = async () => {
  await new Promise((r) => requestAnimationFrame(r));
  flushSync();
};

/** Opens a dialog panel 520 wide from `top` to `bottom` (left of 330 by default: across the stack's column). */
async function openDialog(top: number, bottom: number, left = 330): Promise<HTMLElement> {
  const panel = document.createElement('div');
  panel.setAttribute('role', 'dialog');
  boxes.set(panel, { top, bottom, left, right: left + 520 });
  document.body.append(panel);
  const id = nextModalId();
  dialogs.push(id);
  pushModal(id);
  await nextFrame();
  return panel;
}

async function closeDialog(panel: HTMLElement): Promise<void> {
  const id = dialogs.pop()!;
  panel.remove();
  removeModal(id);
  await nextFrame();
}

function push(...messages: string[]): void {
  for (const m of messages) toasts.success(m);
  flushSync();
}

const stack = () => document.querySelector<HTMLElement>('.stack')!;
/** The rows the user sees: each whole toast's text, and the line as "line: text +n". */
const rows = () =>
  [...stack().querySelectorAll('.toast')].map((t) => {
    const message = t.querySelector('.message')!.textContent;
    return t.classList.contains('line') ? `line: ${message} ${t.querySelector('.more')?.textContent ?? ''}`.trim() : message;
  });

describe('ToastStack', () => {
  it('shows at most a few rows with no dialog: the oldest whole, the rest counted in one line until their turn', async () => {
    push('1', '2', '3', '4', '5');
    await nextFrame();
    expect(rows()).toEqual(['1', '2', 'line: 5 +2']);
    expect(stack().dataset.waiting).toBe('3');
    // the waiting ones do not count down: the shown ones go after their time, and the next show
    vi.advanceTimersByTime(TOAST_MS - 1);
    flushSync();
    expect(rows()).toEqual(['1', '2', 'line: 5 +2']);
    vi.advanceTimersByTime(1);
    flushSync();
    await nextFrame();
    expect(rows()).toEqual(['3', '4', '5']);
    expect(stack().dataset.waiting).toBe('0');
    // each for its whole time, counted from when it showed
    vi.advanceTimersByTime(TOAST_MS - 1);
    flushSync();
    expect(rows()).toEqual(['3', '4', '5']);
    vi.advanceTimersByTime(1);
    flushSync();
    expect(rows()).toEqual([]);
  });

  it.each([
    // room below a centred dialog: 744 - (600 + 8) = 136, three whole toasts (136 = 3 × 40 + 2 × 8)
    ['three whole below a short dialog', 160, 600, 330, ['1', '2', '3'], '16px'],
    // 744 - 658 = 86: one whole (40) and the line (30) with a gap
    ['one whole and the line', 102, 650, 330, ['1', 'line: 3 +1'], '16px'],
    // 744 - 708 = 36: the line alone
    ['the line alone', 52, 700, 330, ['line: 3 +2'], '16px'],
    // 744 - 728 = 16: not even the line; all wait out of sight
    ['nothing: all wait', 32, 720, 330, [], '16px'],
    // a dialog low in the window: above it, 400 - 8 - 16 = 376; the stack's bottom 8 px over its top
    ['above a dialog with more room above than below', 400, 740, 330, ['1', '2', '3'], '368px'],
    // a dialog left of the stack's column: beside it, the stack as without one
    ['beside a dialog out of its column', 20, 740, 200, ['1', '2', '3'], '16px'],
  ])('%s', async (_label, top, bottom, left, shown, stackBottom) => {
    await openDialog(top, bottom, left);
    push('1', '2', '3');
    await nextFrame();
    expect(rows()).toEqual(shown);
    expect(stack().style.bottom).toBe(stackBottom);
    expect(stack().dataset.waiting).toBe(String(3 - shown.filter((r) => !r.startsWith('line')).length));
  });

  it('holds the toasts a dialog leaves no room for, their countdown stopped, and shows them whole once it closes', async () => {
    push('trước');
    await nextFrame();
    expect(rows()).toEqual(['trước']);
    const panel = await openDialog(20, 740);
    expect(rows()).toEqual([]);
    // the dialog's own work: waits as well
    push('một', 'hai');
    await nextFrame();
    expect(rows()).toEqual([]);
    vi.advanceTimersByTime(60_000);
    flushSync();
    expect(toasts.items.map((t) => t.message)).toEqual(['trước', 'một', 'hai']);
    // the dialog shrinks as rows go: the room below it shows the line, then the toasts
    boxes.set(panel, { top: 52, bottom: 700, left: 330, right: 850 });
    window.dispatchEvent(new Event('resize'));
    await nextFrame();
    expect(rows()).toEqual(['line: hai +2']);
    vi.advanceTimersByTime(60_000);
    flushSync();
    expect(toasts.items).toHaveLength(3);
    await closeDialog(panel);
    expect(rows()).toEqual(['trước', 'một', 'hai']);
    vi.advanceTimersByTime(TOAST_MS - 1);
    flushSync();
    expect(rows()).toEqual(['trước', 'một', 'hai']);
    vi.advanceTimersByTime(1);
    flushSync();
    expect(rows()).toEqual([]);
  });

  it('leaves the dialogs their size: it sets nothing that lays them out', async () => {
    await openDialog(20, 740);
    push('1', '2', '3', '4');
    await nextFrame();
    expect(document.documentElement.getAttribute('style') ?? '').toBe('');
    expect(document.body.getAttribute('style') ?? '').toBe('');
  });

  it("the line's close button dismisses every toast it stands for, and only those", async () => {
    push('1', '2', '3', '4');
    await nextFrame();
    expect(rows()).toEqual(['1', '2', 'line: 4 +1']);
    stack().querySelector<HTMLButtonElement>('.line button')!.click();
    flushSync();
    await nextFrame();
    expect(toasts.items.map((t) => t.message)).toEqual(['1', '2']);
    expect(rows()).toEqual(['1', '2']);
  });

  it('the line shows an error that waits before the newer notices, in its own kind and role', async () => {
    await openDialog(52, 700);
    toasts.error('hỏng');
    push('xong');
    await nextFrame();
    expect(rows()).toEqual(['line: hỏng +1']);
    const line = stack().querySelector('.line')!;
    expect([line.classList.contains('error'), line.getAttribute('role')]).toEqual([true, 'alert']);
  });
});
