import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const openUrl = vi.fn(async (_url: string) => undefined);
vi.mock('../lib/ipc', async (original) => ({ ...(await original<object>()), openUrl: (url: string) => openUrl(url) }));

import MarkdownView from './MarkdownView.svelte';
import { toasts } from '../frame/toasts.svelte';
import { reactiveProps } from '../frame/testProps.svelte';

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

it('shows a slow body again once typing pauses and never ticks a box of an older rendering', async () => {
  vi.useFakeTimers();
  let clock = 0;
  const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 60)); // every render looks 60 ms long
  const ontaskbody = vi.fn();
  const props = reactiveProps({ body: '- [ ] a', ontaskbody });
  const view = render(props);
  expect(view.querySelectorAll('input[data-task-line]')).toHaveLength(1);
  props.body = 'x\n- [ ] a\n- [ ] b';
  flushSync();
  await vi.advanceTimersByTimeAsync(299);
  expect(view.querySelectorAll('input[data-task-line]')).toHaveLength(1);
  // a tick on the stale box (line 0) would flip the wrong line: the preview catches up instead
  view.querySelector<HTMLInputElement>('input[data-task-line]')!.click();
  flushSync();
  expect(ontaskbody).not.toHaveBeenCalled();
  expect([...view.querySelectorAll<HTMLInputElement>('input[data-task-line]')].map((b) => b.dataset.taskLine)).toEqual(['1', '2']);
  view.querySelectorAll<HTMLInputElement>('input[data-task-line]')[1].click();
  expect(ontaskbody).toHaveBeenCalledWith('x\n- [ ] a\n- [x] b');
  props.body = 'y';
  flushSync();
  expect(view.textContent!.trim()).not.toBe('y');
  await vi.advanceTimersByTimeAsync(300);
  expect(view.textContent!.trim()).toBe('y');
  now.mockRestore();
});
