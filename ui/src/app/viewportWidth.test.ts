import { afterEach, describe, expect, it } from 'vitest';
import { markViewportWidth, narrowSteps } from './viewportWidth';

describe('narrowSteps', () => {
  it.each([
    [1180, ''],
    [1041, ''],
    [1040, '1040'],
    [900, '1040'],
    [880, '1040 880'],
    [761, '1040 880'],
    [590, '1040 880 760 700 640 620'],
    [560, '1040 880 760 700 640 620 560'],
    [206, '1040 880 760 700 640 620 560 520'],
  ])('a layout %i px wide is at or below "%s"', (width, steps) => {
    expect(narrowSteps(width)).toBe(steps);
  });
});

describe('markViewportWidth', () => {
  const [width, height] = [window.innerWidth, window.innerHeight];
  afterEach(() => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: height });
  });

  it('divides the window size by the zoom', () => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1180 });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 760 });
    const root = document.createElement('div');
    markViewportWidth(1, root);
    expect(root.getAttribute('data-narrow')).toBe('');
    expect(root.hasAttribute('data-short')).toBe(false);
    markViewportWidth(2, root); // size 28: 590 × 380 px of layout
    expect(root.getAttribute('data-narrow')).toBe('1040 880 760 700 640 620');
    expect(root.hasAttribute('data-short')).toBe(false);
    markViewportWidth(80 / 14, root); // size 80: 206 × 133 px
    expect(root.getAttribute('data-narrow')).toBe('1040 880 760 700 640 620 560 520');
    expect(root.hasAttribute('data-short')).toBe(true);
    markViewportWidth(16 / 14, root); // 1032 × 665 px
    expect(root.getAttribute('data-narrow')).toBe('1040');
    expect(root.hasAttribute('data-short')).toBe(false);
    markViewportWidth(0, root); // a bad factor counts as no zoom
    expect(root.getAttribute('data-narrow')).toBe('');
  });
});
