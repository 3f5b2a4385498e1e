import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const openUrl = vi.fn(async (_url: string) => undefined);
vi.mock('../lib/ipc', async (original) => ({ ...(await original<object>()), openUrl: (url: string) => openUrl(url) }));

import MarkdownView from './MarkdownView.svelte';
import { toasts } from '../frame/toasts.svelte';

let mounted: ReturnType<typeof mount>[] = [];
beforeEach(() => {
  openUrl.mockClear();
  toasts.items.splice(0);
});
afterEach(() => {
  for (const c of mounted) unmount(c);
  mounted = [];
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function render(props: Record<string, unknown>): HTMLElement {
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push(mount(MarkdownView as never, { target, props }));
  flushSync();
  return target.querySelector('.markdown')!;
}

it('hands the body with the ticked line to its host', () => {
  const ontaskbody = vi.fn();
  const view = render({ body: 'x\n\n- [ ] a\n- [x] b', ontaskbody });
  const boxes = view.querySelectorAll<HTMLInputElement>('input[data-task-line]');
  boxes[1].click();
  expect(ontaskbody).toHaveBeenLastCalledWith('x\n\n- [ ] a\n- [ ] b');
  boxes[0].click();
  expect(ontaskbody).toHaveBeenLastCalledWith('x\n\n- [x] a\n- [x] b');
  // the box keeps the body's state until the host renders the new body
  expect(boxes[0].checked).toBe(false);
});

it('opens links through the opener and never follows them', () => {
  const view = render({ body: '[a](https://x.example/p) <a>plain</a>' });
  const link = view.querySelector('a[href]') as HTMLAnchorElement;
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  link.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(true);
  expect(openUrl).toHaveBeenCalledWith('https://x.example/p');
  (view.querySelector('a:not([href])') as HTMLElement).click();
  expect(openUrl).toHaveBeenCalledTimes(1);
});

it('copies a code block and shows that it did', async () => {
  vi.useFakeTimers();
  const writeText = vi.fn(async (_t: string) => undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  const view = render({ body: '```\nnpm ci\n```' });
  const button = view.querySelector<HTMLButtonElement>('.code-copy')!;
  button.click();
  await vi.advanceTimersByTimeAsync(0);
  expect(writeText).toHaveBeenCalledWith('npm ci\n');
  expect(button.textContent).toBe('Đã sao chép');
  await vi.advanceTimersByTimeAsync(1500);
  expect(button.textContent).toBe('Sao chép');
});

it('says so when the clipboard refuses', async () => {
  Object.defineProperty(navigator, 'clipboard', {
    value: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) },
    configurable: true,
  });
  const view = render({ body: '```\nx\n```' });
  view.querySelector<HTMLButtonElement>('.code-copy')!.click();
  await vi.waitFor(() => expect(toasts.items.map((t) => t.message)).toEqual(['Không sao chép được']));
});
