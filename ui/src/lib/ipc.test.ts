import { afterEach, describe, expect, it, vi } from 'vitest';
import { convertFileSrc, createWindow, invoke, listen, openUrl } from './ipc';

function fakeHandlers(answers: Record<string, (msg: string) => string>) {
  const seen: [string, unknown][] = [];
  window.webkit = {
    messageHandlers: Object.fromEntries(
      Object.entries(answers).map(([name, answer]) => [
        name,
        {
          postMessage: vi.fn(async (msg: string) => {
            seen.push([name, JSON.parse(msg)]);
            return answer(msg);
          }),
        },
      ]),
    ),
  };
  return seen;
}

describe('ipc', () => {
  afterEach(() => {
    delete window.webkit;
  });

  it('sends commands and shell operations as JSON text to their own handlers', async () => {
    const seen = fakeHandlers({
      invoke: (msg) => (JSON.parse(msg).cmd === 'ok_cmd' ? '{"ok":{"a":[1,2]}}' : '{"err":"Ứng dụng đang bị khóa"}'),
      shell: () => '{"ok":null}',
    });
    await expect(invoke('ok_cmd', { b: 1, a: 2 })).resolves.toEqual({ a: [1, 2] });
    await expect(invoke('locked_cmd')).rejects.toBe('Ứng dụng đang bị khóa');
    await expect(openUrl('https://kelmora.com')).resolves.toBeUndefined();
    await createWindow({ label: 'window-1', url: '/', title: 'T', width: 1100, height: 760 });
    expect(seen).toEqual([
      ['invoke', { cmd: 'ok_cmd', args: { b: 1, a: 2 } }],
      ['invoke', { cmd: 'locked_cmd', args: {} }],
      ['shell', { op: 'open_url', args: { url: 'https://kelmora.com' } }],
      ['shell', { op: 'create_window', args: { label: 'window-1', url: '/', title: 'T', width: 1100, height: 760 } }],
    ]);
  });

  it('rejects with a text when no shell is present or the message fails', async () => {
    await expect(invoke('x')).rejects.toBe('Orvane shell is not available');
    window.webkit = { messageHandlers: { invoke: { postMessage: async () => Promise.reject(new Error('gone')) } } };
    await expect(invoke('x')).rejects.toBe('gone');
  });

  it('delivers events to listeners until they stop listening', async () => {
    const got: unknown[] = [];
    const stop = await listen('app-locked', (p) => got.push(p));
    window.__orvaneEvent?.('app-locked', null);
    window.__orvaneEvent?.('database-restored', 1);
    stop();
    window.__orvaneEvent?.('app-locked', 2);
    expect(got).toEqual([null]);
  });

  it('turns an attachment path into an address of the page origin', () => {
    expect(convertFileSrc('/home/u/.local/share/com.kelmora.orvane/attachments/a b.png')).toBe('/attachment/a%20b.png');
    expect(convertFileSrc('C:\\Users\\u\\attachments\\x.png')).toBe('/attachment/x.png');
  });
});
