import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import Icon from './Icon.svelte';
import { appearance } from './appearance.svelte';

let component: ReturnType<typeof mount> | null = null;

afterEach(async () => {
  if (component) await unmount(component);
  component = null;
  appearance.fontSize = 14;
  document.body.innerHTML = '';
});

function draw(name: string, size?: number): SVGSVGElement {
  const target = document.createElement('div');
  document.body.append(target);
  component = mount(Icon, { target, props: size === undefined ? { name } : { name, size } });
  flushSync();
  return target.querySelector('svg')!;
}

describe('Icon', () => {
  it('draws the named paths on the 24 grid, and an empty icon of the same size for an unknown name', () => {
    const svg = draw('close', 20);
    expect([svg.getAttribute('width'), svg.getAttribute('viewBox')]).toEqual(['20', '0 0 24 24']);
    expect([...svg.querySelectorAll('path')].map((p) => p.getAttribute('d'))).toEqual(['M6 6l12 12', 'M18 6L6 18']);
    void unmount(component!);
    const unknown = draw('no-such-icon');
    expect(unknown.getAttribute('width')).toBe('16');
    expect(unknown.querySelectorAll('path')).toHaveLength(0);
  });

  // The engine zooms a stroke width once more than the icon under the root's zoom.
  it.each([
    [14, 1.7],
    [28, 0.85],
    [40, 1.7 * (14 / 40)],
  ])('at size %i sets a stroke width of %f, drawn as 1.7 of the icon grid', (size, width) => {
    appearance.fontSize = size;
    const svg = draw('plus');
    expect(Number(svg.getAttribute('stroke-width'))).toBeCloseTo(width, 10);
    appearance.fontSize = 16;
    flushSync();
    expect(Number(svg.getAttribute('stroke-width'))).toBeCloseTo(1.7 * (14 / 16), 10);
  });
});
