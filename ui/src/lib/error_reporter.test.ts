import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./ipc', () => ({ invoke: vi.fn(async () => null) }));

import { invoke } from './ipc';
import { installErrorReporter, reportUiError, setUiErrorTitle } from './error_reporter';

/** The channels of a computed colour, `rgb(r, g, b)`. */
function channels(color: string): number[] {
  const found = color.match(/\d+/g);
  if (!found || found.length < 3) throw new Error(`not a colour: ${color}`);
  return found.slice(0, 3).map(Number);
}
/** The WCAG contrast ratio of two opaque colours. */
function contrast(a: string, b: string): number {
  const lum = (color: string) => {
    const [r, g, bl] = channels(color).map((c) => {
      const v = c / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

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
  });

  it('shows the error below the mounted frame, which stays, in a red box that keeps the lines of the stack', () => {
    document.body.innerHTML = '<div id="app"><main>the frame</main></div>';
    const err = new Error('boom');
    err.stack = 'at first\nat second';
    reportUiError('error', err);
    reportUiError('unhandledrejection', 'later');
    const app = document.getElementById('app')!;
    expect([...app.children].map((c) => c.tagName)).toEqual(['MAIN', 'PRE', 'PRE']);
    expect(app.firstElementChild!.textContent).toBe('the frame');
    const box = getComputedStyle(app.children[1]);
    // line breaks of the stack are kept, long lines wrap inside the window
    expect(box.whiteSpace).toBe('pre-wrap');
    const [r, g, b] = channels(box.borderColor || box.borderTopColor);
    expect(r).toBeGreaterThan(g + 80);
    expect(r).toBeGreaterThan(b + 80);
    // its own text and ground, readable in either theme
    expect(contrast(box.color, box.backgroundColor)).toBeGreaterThanOrEqual(4.5);
  });

  it('shows an error without a stack by its message alone, under the provided title', () => {
    const err = new Error('no stack');
    err.stack = undefined;
    setUiErrorTitle(() => 'Lỗi giao diện');
    reportUiError('error', err);
    expect(document.querySelector('#app > pre')?.textContent?.trimEnd()).toBe('Lỗi giao diện\n\n[error] no stack');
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

  it("reports the window's errors, thrown or only told, and shows all but the browser's notice of deferred sizes", () => {
    const target = new EventTarget() as unknown as Window;
    installErrorReporter(target);
    const fire = (init: ErrorEventInit) => target.dispatchEvent(new ErrorEvent('error', init));
    fire({ message: 'x', error: new Error('thrown by our code') });
    fire({ message: 'ResizeObserver loop completed with undelivered notifications.' });
    fire({ message: 'Script error.' });
    // the same words thrown by code are an error like any other
    fire({ message: 'x', error: new Error('ResizeObserver loop in our code') });
    const logged = ['[error] thrown by our code', '[error] ResizeObserver loop completed with undelivered notifications.', '[error] Script error.', '[error] ResizeObserver loop in our code'];
    expect(vi.mocked(invoke).mock.calls.map(([, a]) => (a as { message: string }).message.split('\n')[0])).toEqual(logged);
    const shown = [...document.querySelectorAll('#app > pre')].map((b) => b.textContent!.split('\n')[2]);
    expect(shown).toEqual([logged[0], logged[2], logged[3]]);
  });
});
