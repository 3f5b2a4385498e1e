import { afterEach, describe, expect, it } from 'vitest';
import { holdFocusThroughDisabling, keepFocus } from './keepFocus';

// A list whose first row is about to go, its neighbour, and a field outside it.
function fixture() {
  document.body.innerHTML = `
    <section id="scope"><button id="gone">gone</button><button id="next">next</button></section>
    <input id="elsewhere" />`;
  const el = (id: string) => document.getElementById(id) as HTMLElement;
  return { scope: el('scope'), gone: el('gone'), next: el('next'), elsewhere: el('elsewhere') };
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

afterEach(() => {
  document.body.innerHTML = '';
});

describe('keepFocus', () => {
  it.each([
    ['the focused row was removed (the focus fell to the body)', (f: ReturnType<typeof fixture>) => f.gone.remove(), 'next', true],
    ['the focus is still on the row that goes', (f: ReturnType<typeof fixture>) => f.gone.focus(), 'next', true],
    ['the user has moved the focus out of the list meanwhile', (f: ReturnType<typeof fixture>) => f.elsewhere.focus(), 'elsewhere', false],
  ])('%s', async (_name, before, expected, moved) => {
    const f = fixture();
    f.gone.focus();
    before(f);
    expect(await keepFocus(() => f.next, () => f.scope)).toBe(moved);
    expect(document.activeElement?.id).toBe(expected);
  });

  it('waits for a neighbour drawn a few frames later, and gives it the focus then', async () => {
    const f = fixture();
    f.gone.remove();
    let drawn: HTMLElement | null = null;
    const moved = keepFocus(() => drawn, () => f.scope);
    await frame();
    await frame();
    expect(document.activeElement).toBe(document.body);
    drawn = document.createElement('button');
    f.scope.append(drawn);
    expect(await moved).toBe(true);
    expect(document.activeElement).toBe(drawn);
  });

  it('gives up after its frames when the neighbour never comes', async () => {
    const f = fixture();
    f.gone.remove();
    expect(await keepFocus(() => null, () => f.scope, 3)).toBe(false);
    expect(document.activeElement).toBe(document.body);
  });
});

describe('holdFocusThroughDisabling', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  type F = ReturnType<typeof fixture>;
  it.each<[string, keyof F, (f: F) => void, string]>([
    ['nothing else happened while it worked: back on the control', 'next', () => {}, 'next'],
    ['the user moved the focus elsewhere meanwhile: it stays there', 'next', (f) => f.elsewhere.focus(), 'elsewhere'],
    ['the user pressed the pointer elsewhere meanwhile: left on the body', 'next', () => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true })), 'body'],
    ['the control did not have the focus: it never takes it', 'elsewhere', (f) => f.elsewhere.blur(), 'body'],
  ])('%s', async (_name, focused, meanwhile, expected) => {
    const f = fixture();
    const stop = holdFocusThroughDisabling();
    try {
      // jsdom blurs a disabled button only when it has a tabindex
      f.next.tabIndex = 0;
      f[focused].focus();
      f.next.setAttribute('disabled', '');
      await settle();
      // what WebKit does once it draws the page with the control disabled
      f.next.blur();
      meanwhile(f);
      f.next.removeAttribute('disabled');
      await settle();
      expect(document.activeElement === document.body ? 'body' : document.activeElement?.id).toBe(expected);
    } finally {
      stop();
    }
  });
});
