import { afterEach, describe, expect, it } from 'vitest';
import { keepFocus } from './keepFocus';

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
