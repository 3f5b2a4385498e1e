// Where the toast stack rests beside an open dialog that leaves no room above it: over the
// dialog's footer band, or over the last of its buttons when it keeps them in its body (the
// quick capture). Layout is stubbed: jsdom has none.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ToastStack from './ToastStack.svelte';
import { toasts } from './toasts.svelte';
import { nextModalId, pushModal, removeModal } from './modalStack';

type Box = { top: number; bottom: number; left: number; right: number };
const box = (b: Box) => ({ ...b, width: b.right - b.left, height: b.bottom - b.top, x: b.left, y: b.top, toJSON: () => b }) as DOMRect;

// A 1180 × 760 window; the stack is 360 wide and 300 tall, 16 px from the right and, unlifted, the bottom.
const STACK_HEIGHT = 300;
let boxes: Map<Element, Box>;
let view: ReturnType<typeof mount> | null = null;

beforeEach(() => {
  boxes = new Map();
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this.classList.contains('stack')) {
      const bottom = 760 - parseFloat((this as HTMLElement).style.bottom || '16');
      return box({ top: bottom - STACK_HEIGHT, bottom, left: 804, right: 1164 });
    }
    return box(boxes.get(this) ?? { top: 0, bottom: 0, left: 0, right: 0 });
  });
});

afterEach(async () => {
  if (view) await unmount(view);
  view = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

/** Mounts the stack with two error toasts in it; answers its container. */
function showStack(): HTMLElement {
  const target = document.createElement('div');
  document.body.append(target);
  view = mount(ToastStack, { target });
  toasts.error('một');
  toasts.error('hai');
  flushSync();
  return target;
}

/** A dialog panel 520 wide in the middle of the window, from `top` to `bottom`, with a footer band. */
function dialog(top: number, bottom: number): void {
  const panel = document.createElement('div');
  panel.setAttribute('role', 'dialog');
  boxes.set(panel, { top, bottom, left: 330, right: 850 });
  panel.append(document.createElement('button')); // the close button, in the head
  const row = document.createElement('footer');
  row.className = 'footer';
  row.append(document.createElement('button'));
  panel.append(row);
  boxes.set(row, { top: bottom - 50, bottom: bottom - 20, left: 770, right: 850 });
  document.body.append(panel);
}

describe('ToastStack beside a dialog', () => {
  afterEach(() => {
    toasts.items.splice(0);
  });

  it.each([
    // 400 - 8 - 300 leaves room above: the stack's bottom 8 px above the dialog's top, 760 - 392
    ['rests above a dialog that leaves room above it', 400, 560, '368px', '0px'],
    // 190 - 8 - 300 leaves none: the dialogs keep the stack's height and the gap below them
    ['keeps room below a dialog too tall to pass', 190, 570, '16px', '308px'],
  ])('%s', async (_label, top, bottom, stackBottom, roomBelow) => {
    dialog(top, bottom);
    const target = showStack();
    await new Promise((r) => requestAnimationFrame(r));
    flushSync();
    const stack = target.querySelector<HTMLElement>('.stack')!;
    expect(stack.style.bottom).toBe(stackBottom);
    expect(document.documentElement.style.getPropertyValue('--toast-room') || '0px').toBe(roomBelow);
    // gone with the last toast
    toasts.items.splice(0);
    flushSync();
    expect(document.documentElement.style.getPropertyValue('--toast-room') || '0px').toBe('0px');
  });
});

describe('ToastStack behind a dialog too tall to pass', () => {
  afterEach(() => {
    toasts.items.splice(0);
    vi.useRealTimers();
  });

  const shownTexts = () => [...document.querySelectorAll('.toast .message')].map((m) => m.textContent);
  const nextFrame = async () => {
    await new Promise((r) => requestAnimationFrame(r));
    flushSync();
  };

  it('holds the toasts that came before it opened, countdown stopped, and shows those of its own work below it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const target = showStack();
    expect(shownTexts()).toEqual(['một', 'hai']);
    dialog(190, 570);
    const id = nextModalId();
    pushModal(id);
    await nextFrame();
    await nextFrame();
    expect(shownTexts()).toEqual([]);
    expect(document.documentElement.style.getPropertyValue('--toast-room') || '0px').toBe('0px');
    // held, not counting down
    vi.advanceTimersByTime(10_000);
    expect(toasts.items.map((t) => t.message)).toEqual(['một', 'hai']);
    // a toast of the dialog's work shows, with room kept below the dialog
    toasts.error('ba');
    flushSync();
    await nextFrame();
    expect(shownTexts()).toEqual(['ba']);
    expect(document.documentElement.style.getPropertyValue('--toast-room')).toBe('308px');
    // the dialog closes: the held ones show again, for their whole time
    removeModal(id);
    document.querySelector('[role="dialog"]')!.remove();
    await nextFrame();
    expect(shownTexts()).toEqual(['một', 'hai', 'ba']);
    vi.advanceTimersByTime(4_999);
    flushSync();
    expect(shownTexts()).toEqual(['một', 'hai', 'ba']);
    vi.advanceTimersByTime(1);
    flushSync();
    expect(shownTexts()).toEqual([]);
  });
});
