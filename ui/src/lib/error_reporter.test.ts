import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./ipc', () => ({ invoke: vi.fn(async () => null) }));

import { invoke } from './ipc';
import { installErrorReporter, reportUiError, setUiErrorTitle } from './error_reporter';

const STYLE =
  'margin:16px;padding:14px;border:1px solid #ef5b6b;border-radius:8px;background:#1a1216;' +
  'color:#ffd7dc;font:12px/1.5 Consolas,monospace;white-space:pre-wrap';

describe('reportUiError', () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="app"></div>';
    vi.mocked(invoke).mockReset().mockResolvedValue(null);
    setUiErrorTitle(() => 'Interface error');
  });

  it('logs one line and appends one box per error, in any of the value kinds', () => {
    const err = new Error('boom');
    err.stack = 'at x';
    const cases: [string, unknown, string][] = [
      ['error', err, '[error] boom\nat x'],
      ['unhandledrejection', 'Ứng dụng đang bị khóa', '[unhandledrejection] Ứng dụng đang bị khóa'],
      ['error', { a: 1 }, '[error] [object Object]'],
      ['error', 42, '[error] 42'],
      ['error', Object.create(null), '[error] [object Object]'],
    ];
    for (const [kind, value] of cases) reportUiError(kind, value);
    expect(vi.mocked(invoke).mock.calls).toEqual(cases.map(([, , line]) => ['log_frontend_error', { message: line }]));
    const boxes = document.querySelectorAll('#app > pre');
    expect([...boxes].map((b) => b.textContent)).toEqual(cases.map(([, , line]) => `Interface error\n\n${line}`));
    expect(boxes[0].getAttribute('style')).toBe(STYLE);
  });

  it('keeps the stack empty when there is none and uses the title provider', () => {
    const err = new Error('no stack');
    err.stack = undefined;
    setUiErrorTitle(() => 'Lỗi giao diện');
    reportUiError('error', err);
    expect(document.querySelector('#app > pre')?.textContent).toBe('Lỗi giao diện\n\n[error] no stack\n');
  });

  it('falls back to the fixed title when the provider throws, and never throws itself', async () => {
    setUiErrorTitle(() => {
      throw new Error('no texts yet');
    });
    vi.mocked(invoke).mockRejectedValue('log failed');
    expect(() => reportUiError('error', 'x')).not.toThrow();
    await Promise.resolve();
    expect(document.querySelector('#app > pre')?.textContent).toBe('Interface error\n\n[error] x');
    expect(document.querySelectorAll('#app > pre')).toHaveLength(1);
  });

  it('still logs without a mount element', () => {
    document.body.innerHTML = '';
    reportUiError('error', 'lost');
    expect(invoke).toHaveBeenCalledWith('log_frontend_error', { message: '[error] lost' });
    expect(document.querySelectorAll('pre')).toHaveLength(0);
  });

  it("reports the window's errors, thrown or only told", () => {
    const target = new EventTarget() as unknown as Window;
    installErrorReporter(target);
    const fire = (init: ErrorEventInit) => target.dispatchEvent(new ErrorEvent('error', init));
    fire({ message: 'x', error: new Error('thrown by our code') });
    fire({ message: 'ResizeObserver loop completed with undelivered notifications.' });
    fire({ message: 'Script error.' });
    expect(vi.mocked(invoke).mock.calls.map(([, a]) => (a as { message: string }).message.split('\n')[0])).toEqual([
      '[error] thrown by our code',
      '[error] ResizeObserver loop completed with undelivered notifications.',
      '[error] Script error.',
    ]);
  });
});
