import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runAction } from './actions';
import { ToastStore } from './toasts.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const shown = (store: ToastStore) => store.items.map(({ kind, message }) => [kind, message]);

describe('runAction', () => {
  it('returns the result and shows the success text', async () => {
    const store = new ToastStore();
    await expect(runAction(async () => 42, { success: 'Đã lưu' }, store)).resolves.toBe(42);
    expect(shown(store)).toEqual([['success', 'Đã lưu']]);
  });

  it('turns an undefined result into true but keeps null', async () => {
    const store = new ToastStore();
    await expect(runAction(async () => undefined, {}, store)).resolves.toBe(true);
    await expect(runAction(async () => null, {}, store)).resolves.toBeNull();
    expect(store.items).toEqual([]);
  });

  it('shows the back end text when the caller gives none', async () => {
    const store = new ToastStore();
    await expect(runAction(() => Promise.reject('Ứng dụng đang bị khóa'), {}, store)).resolves.toBeUndefined();
    expect(shown(store)).toEqual([['error', 'Ứng dụng đang bị khóa']]);
  });

  it("shows the caller's failure text in place of the back end's", async () => {
    const store = new ToastStore();
    const result = await runAction(() => Promise.reject('db error'), { success: 'ok', failure: 'Không lưu được' }, store);
    expect(result).toBeUndefined();
    expect(shown(store)).toEqual([['error', 'Không lưu được']]);
  });

  it("adds the back end's reason after the caller's text when asked", async () => {
    const store = new ToastStore();
    const cases: [unknown, string][] = [
      ['Dữ liệu không hợp lệ: File ZIP không hợp lệ: Not a zip archive', 'Không nhập được dữ liệu: Dữ liệu không hợp lệ: File ZIP không hợp lệ: Not a zip archive'],
      [new Error('bridge gone'), 'Không nhập được dữ liệu: Error: bridge gone'],
      ['', 'Không nhập được dữ liệu'],
    ];
    for (const [error] of cases)
      await expect(
        runAction(() => Promise.reject(error), { failure: 'Không nhập được dữ liệu', withReason: true }, store),
      ).resolves.toBeUndefined();
    expect(shown(store)).toEqual(cases.map(([, text]) => ['error', text]));
  });

  it('catches a thrown error and shows its text form', async () => {
    const store = new ToastStore();
    const result = await runAction(() => {
      throw new TypeError('bad');
    }, {}, store);
    expect(result).toBeUndefined();
    expect(shown(store)).toEqual([['error', 'TypeError: bad']]);
  });
});

describe('ToastStore', () => {
  it('keeps info and success 3200 ms and errors 5000 ms', () => {
    const store = new ToastStore();
    store.push('info');
    store.success('yes');
    store.error('e1');
    store.error('e2');
    store.error('e3');
    expect(store.items.map((t) => t.id)).toEqual([1, 2, 3, 4, 5]);
    vi.advanceTimersByTime(3199);
    expect(store.items).toHaveLength(5);
    vi.advanceTimersByTime(1);
    expect(store.items.map((t) => t.message)).toEqual(['e1', 'e2', 'e3']);
    vi.advanceTimersByTime(1799);
    expect(store.items).toHaveLength(3);
    vi.advanceTimersByTime(1);
    expect(store.items).toEqual([]);
  });

  it('takes a caller duration, and a late timer after dismiss does nothing', () => {
    const store = new ToastStore();
    const long = store.push('season', 'info', 8000);
    const early = store.push('x');
    store.dismiss(early);
    store.dismiss(999);
    expect(store.items.map((t) => t.id)).toEqual([long]);
    vi.advanceTimersByTime(3200);
    expect(store.items.map((t) => t.id)).toEqual([long]);
    vi.advanceTimersByTime(4800);
    expect(store.items).toEqual([]);
  });
});
