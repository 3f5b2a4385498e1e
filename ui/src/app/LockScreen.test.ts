import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn(), openUrl: vi.fn(async () => {}), createWindow: vi.fn() }));

import LockScreen from './LockScreen.svelte';
import { mountPerTest, reactiveProps } from '../shared/testProps.svelte';

const mounted = mountPerTest();

function setup(verify: (password: string) => Promise<boolean>, checking = false) {
  const target = document.createElement('div');
  document.body.append(target);
  const onunlock = vi.fn();
  const api = { appPasswordVerify: vi.fn(verify) };
  const props = reactiveProps({ checking, onunlock, api });
  mounted.mount(LockScreen, { target, props });
  flushSync();
  const field = () => target.querySelector<HTMLInputElement>('#unlock-password');
  const submit = () => target.querySelector<HTMLButtonElement>('button[type=submit]')!;
  const alert = () => target.querySelector('[role=alert]')?.textContent ?? null;
  const type = (value: string) => {
    field()!.value = value;
    field()!.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };
  const enter = async () => {
    target.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await Promise.resolve();
    await Promise.resolve();
    flushSync();
  };
  return { target, props, api, onunlock, field, submit, alert, type, enter };
}

describe('LockScreen', () => {
  it('shows only the brand and the loading line while checking', () => {
    const s = setup(async () => true, true);
    expect(s.field()).toBeNull();
    expect(s.target.textContent).toContain('Đang tải...');
    s.props.checking = false;
    flushSync();
    expect(s.field()).not.toBeNull();
    expect(s.field()!.maxLength).toBe(128);
    expect(s.field()!.autocomplete).toBe('current-password');
  });

  it('sends nothing for an empty field, by button or Enter', async () => {
    const s = setup(async () => true);
    expect(s.submit().disabled).toBe(true);
    await s.enter();
    expect(s.api.appPasswordVerify).not.toHaveBeenCalled();
  });

  it('sends the password as typed and unlocks on true, emptying the field', async () => {
    const s = setup(async () => true);
    s.type('   ');
    await s.enter();
    expect(s.api.appPasswordVerify).toHaveBeenCalledWith('   ');
    expect(s.onunlock).toHaveBeenCalledTimes(1);
    expect(s.field()!.value).toBe('');
  });

  it.each([
    ['a refusal', async () => false, 'Mật khẩu không đúng hoặc đang tạm khóa. Vui lòng thử lại.'],
    ['a failed call', () => Promise.reject('Trạng thái xác thực đang bị lỗi'), 'Không xác minh được mật khẩu'],
  ])('shows the error line after %s and keeps the password; typing removes it', async (_name, verify, text) => {
    const s = setup(verify as (p: string) => Promise<boolean>);
    s.type('sai');
    await s.enter();
    expect(s.alert()).toBe(text);
    expect(s.field()!.value).toBe('sai');
    expect(s.onunlock).not.toHaveBeenCalled();
    s.type('sai2');
    expect(s.alert()).toBeNull();
  });

  it('ignores a second submit while a check runs', async () => {
    let answer: (ok: boolean) => void = () => {};
    const s = setup(() => new Promise<boolean>((resolve) => (answer = resolve)));
    s.type('pw');
    await s.enter();
    expect(s.submit().disabled).toBe(true);
    expect(s.submit().textContent).toContain('Đang xử lý...');
    await s.enter();
    expect(s.api.appPasswordVerify).toHaveBeenCalledTimes(1);
    answer(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    flushSync();
    expect(s.submit().disabled).toBe(false);
  });

  it('reveals the password on request', () => {
    const s = setup(async () => true);
    const reveal = s.target.querySelector<HTMLButtonElement>('button.reveal')!;
    expect([s.field()!.type, reveal.getAttribute('aria-label')]).toEqual(['password', 'Hiện mật khẩu']);
    reveal.click();
    flushSync();
    expect([s.field()!.type, reveal.getAttribute('aria-label'), reveal.type]).toEqual(['text', 'Ẩn mật khẩu', 'button']);
  });
});
