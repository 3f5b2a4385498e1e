import { describe, expect, it, vi } from 'vitest';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn(), openUrl: vi.fn(), createWindow: vi.fn() }));

import { ToastStore } from './toasts.svelte';
import { openAppWindow, openPrintWindow } from './windows';

describe('extra windows', () => {
  it.each([
    [
      'an application window',
      openAppWindow,
      { label: 'window-42', url: '/', title: 'Orvane — kelmora.com', width: 1100, height: 760, minWidth: 760, minHeight: 520 },
      'Không mở được cửa sổ mới',
    ],
    [
      'a print window',
      openPrintWindow,
      { label: 'print-42', url: '/?mode=print-notes', title: 'Xuất ghi chú ra PDF', width: 900, height: 760 },
      'Không mở được cửa sổ in',
    ],
  ])('opens %s, and says so when the shell refuses', async (_name, open, options, failure) => {
    const toasts = new ToastStore();
    const create = vi.fn(async () => {});
    await expect(open({ create, now: () => 42, toasts })).resolves.toBe(true);
    expect(create).toHaveBeenCalledWith(options);
    expect(toasts.items).toEqual([]);
    const refuse = vi.fn(() => Promise.reject('not allowed'));
    await expect(open({ create: refuse, now: () => 43, toasts })).resolves.toBe(false);
    expect(toasts.items.map((t) => [t.kind, t.message])).toEqual([['error', failure]]);
  });
});
