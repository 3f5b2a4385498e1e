import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { THEME_SURFACES, contrastRatio, parseHex, readableInk, type InkTheme } from './ink';
import { TierColors } from './ranks';

const hue = (hex: string) => {
  const [r, g, b] = parseHex(hex)!.map((v) => v / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  const h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return h * 60;
};

describe('readableInk', () => {
  const colors = [...TierColors, '#6c8cff', '#4ecdc4'];
  it.each(['light', 'dark'] as InkTheme[])('reads at 4.5 : 1 on every %s surface and keeps the hue', (theme) => {
    for (const color of colors) {
      const ink = readableInk(color, theme);
      for (const surface of THEME_SURFACES[theme]) {
        expect(contrastRatio(parseHex(ink)!, parseHex(surface)!), `${color} → ${ink} on ${surface}`).toBeGreaterThanOrEqual(4.5);
      }
      expect(Math.abs(hue(ink) - hue(color)), `${color} → ${ink}`).toBeLessThan(3);
    }
  });

  it('darkens on the light theme, lightens on the dark one, and leaves a colour that reads', () => {
    const gold = TierColors[2];
    const sum = (hex: string) => parseHex(hex)!.reduce((a, b) => a + b, 0);
    expect(sum(readableInk(gold, 'light'))).toBeLessThan(sum(gold));
    expect(sum(readableInk(gold, 'dark'))).toBeGreaterThanOrEqual(sum(gold));
    expect(readableInk('#ffd34d', 'dark')).toBe('#ffd34d');
    expect(sum(readableInk('#1b2a6b', 'dark'))).toBeGreaterThan(sum('#1b2a6b'));
    expect(readableInk('#1b2a6b', 'light')).toBe('#1b2a6b');
  });

  it('returns what is no #rrggbb colour unchanged', () => {
    for (const text of ['red', 'rgb(1, 2, 3)', '#abc', '']) expect(readableInk(text, 'light')).toBe(text);
  });

  it('knows the surfaces styles.css gives each theme', () => {
    const css = readFileSync(join(import.meta.dirname, 'styles.css'), 'utf8');
    for (const theme of ['dark', 'light'] as const) {
      const block = new RegExp(`:root\\[data-theme="${theme}"\\] \\{([^}]*)\\}`).exec(css)![1];
      const value = (name: string) => new RegExp(`${name}: (#[0-9a-f]{6});`).exec(block)?.[1];
      const surfaces = ['--bg', '--bg-panel', '--bg-panel-2', '--bg-hover', '--bg-active'].map(value);
      expect(surfaces, theme).toEqual(THEME_SURFACES[theme]);
    }
  });
});
