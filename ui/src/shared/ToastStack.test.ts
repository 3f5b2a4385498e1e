// Where the toast stack rests beside an open dialog that leaves no room above it: over the
// dialog's footer band, or over the last of its buttons when it keeps them in its body (the
// quick capture). Layout is stubbed: jsdom has none.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ToastStack from './ToastStack.svelte';
import { toasts } from './toasts.svelte';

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

/** A dialog panel of 520 × 380 in the middle of the window, with its buttons where `withFooter` says. */
function dialog(withFooter: boolean): void {
  const panel = document.createElement('div');
  panel.setAttribute('role', 'dialog');
  boxes.set(panel, { top: 190, bottom: 570, left: 330, right: 850 });
  panel.append(document.createElement('button')); // the close button, in the head
  const row = document.createElement(withFooter ? 'footer' : 'div');
  if (withFooter) row.className = 'footer';
  const save = document.createElement('button');
  row.append(save);
  panel.append(row);
  boxes.set(withFooter ? row : save, { top: 520, bottom: 550, left: 770, right: 850 });
  document.body.append(panel);
}

describe('ToastStack beside a dialog with no room above it', () => {
  it.each([
    ['a footer band', true],
    ['its buttons in its body', false],
  ])('rests above %s', async (_label, withFooter) => {
    dialog(withFooter);
    const target = document.createElement('div');
    document.body.append(target);
    view = mount(ToastStack, { target });
    toasts.error('một');
    toasts.error('hai');
    flushSync();
    await new Promise((r) => requestAnimationFrame(r));
    flushSync();
    const stack = target.querySelector<HTMLElement>('.stack')!;
    // its bottom 8 px above the buttons' top (520): 760 - 512 = 248
    expect(stack.style.bottom).toBe('248px');
    expect(stack.getBoundingClientRect().bottom).toBeLessThanOrEqual(520 - 8);
  });
});
