import { afterEach, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('./i18n', async () => (await import('./testTexts')).fixtureI18nModule());

import ConfirmDialog from './ConfirmDialog.svelte';
import Icon from './Icon.svelte';

let mounted: ReturnType<typeof mount>[] = [];
afterEach(async () => {
  for (const c of mounted) await unmount(c);
  mounted = [];
  document.body.innerHTML = '';
});

function render<P extends Record<string, unknown>>(component: never, props: P) {
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push(mount(component, { target, props }));
  flushSync();
  return target;
}

it('is not dismissible while busy and opens up again after a failed action', async () => {
  let fail!: (reason: unknown) => void;
  const onconfirm = vi.fn(() => new Promise((_, reject) => (fail = reject)));
  const oncancel = vi.fn();
  const target = render(ConfirmDialog as never, { title: 'Xóa?', message: 'Chắc chưa?', onconfirm, oncancel });
  const [cancel, confirm] = [...target.querySelectorAll<HTMLButtonElement>('.footer button')];
  expect(confirm.textContent!.trim()).toBe('Xóa');
  expect(confirm.classList.contains('btn-danger')).toBe(true);
  expect(target.querySelector('.detail')).toBeNull();

  confirm.click();
  flushSync();
  expect(confirm.textContent!.trim()).toBe('Đang xử lý...');
  expect([cancel.disabled, confirm.disabled]).toEqual([true, true]);
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  expect(oncancel).not.toHaveBeenCalled();

  const handled = new Promise<void>((resolve) => {
    const onRejection = (event: PromiseRejectionEvent | Event) => {
      event.preventDefault?.();
      resolve();
    };
    process.once('unhandledRejection', onRejection as never);
  });
  fail('db error');
  await handled;
  flushSync();
  expect([cancel.disabled, confirm.disabled]).toEqual([false, false]);
  expect(confirm.textContent!.trim()).toBe('Xóa');
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  expect(oncancel).toHaveBeenCalledTimes(1);
});

it('draws one path per entry and nothing for an unknown name', () => {
  const known = render(Icon as never, { name: 'external', size: 20 });
  const svg = known.querySelector('svg')!;
  expect(svg.getAttribute('width')).toBe('20');
  expect(svg.getAttribute('aria-hidden')).toBe('true');
  expect(svg.querySelectorAll('path')).toHaveLength(3);
  const unknown = render(Icon as never, { name: 'no-such-icon' });
  expect(unknown.querySelector('svg')!.getAttribute('width')).toBe('16');
  expect(unknown.querySelectorAll('path')).toHaveLength(0);
});
