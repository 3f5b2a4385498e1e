import { describe, expect, it, vi } from 'vitest';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn(async () => null) }));

import { AccentPalette, AppearanceStore, accentContrast, refreshWebviewZoom } from './appearance.svelte';

function setup(settings: Record<string, string> | Error = {}) {
  const root = document.createElement('div');
  const api = {
    settingsGetAll: vi.fn(async () => {
      if (settings instanceof Error) throw settings;
      return settings;
    }),
    settingsSet: vi.fn(async (_key: string, _value: string) => null as unknown),
  };
  const setZoom = vi.fn(async (_factor: number) => null);
  const store = new AppearanceStore({ api, setZoom, root: () => root, wait: async () => {} });
  return { store, api, setZoom, root };
}

describe('accentContrast', () => {
  it.each([
    ['#FFFFFF', '#111827'],
    ['#fff', '#ffffff'],
    ['white', '#ffffff'],
    ['', '#ffffff'],
    // about where white and the dark text stand out the same (white 4.5 : 1 on the first, the dark text 4.5 : 1 on the second)
    ['#767676', '#ffffff'],
    ['#808080', '#111827'],
    ['#6c8cff', '#111827'],
    ['#1e3a8a', '#ffffff'],
    ['#00000g', '#ffffff'],
  ])('%j gives %s', (color, expected) => {
    expect(accentContrast(color)).toBe(expected);
  });

  it('gives every palette swatch a text colour of at least 4.5 : 1', () => {
    const lin = (u: number) => (u / 255 <= 0.03928 ? u / 255 / 12.92 : ((u / 255 + 0.055) / 1.055) ** 2.4);
    const lum = (hex: string) => {
      const [r, g, b] = [1, 3, 5].map((i) => lin(parseInt(hex.slice(i, i + 2), 16)));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    for (const swatch of AccentPalette) {
      const [a, b] = [lum(swatch), lum(accentContrast(swatch))].sort((x, y) => y - x);
      expect((a + 0.05) / (b + 0.05), swatch).toBeGreaterThanOrEqual(4.5);
    }
  });
});

describe('load', () => {
  it.each([
    [{ fontSize: '9' }, 'fontSize', 14],
    [{ fontSize: '81' }, 'fontSize', 14],
    [{ fontSize: 'abc' }, 'fontSize', 14],
    [{ fontSize: '' }, 'fontSize', 14],
    [{ fontSize: '80' }, 'fontSize', 80],
    [{ theme: 'Dark' }, 'theme', 'dark'],
    [{ theme: 'blue' }, 'theme', 'dark'],
    [{ theme: 'light' }, 'theme', 'light'],
    [{ showRank: '' }, 'showRank', true],
    [{ showRank: 'yes' }, 'showRank', true],
    [{ showRank: '0' }, 'showRank', false],
    [{}, 'showRank', true],
    [{ accentColor: '' }, 'accent', '#6c8cff'],
    [{ accentColor: '#35c48f' }, 'accent', '#35c48f'],
    [{ textColor: '' }, 'textColor', ''],
  ] as [Record<string, string>, keyof AppearanceStore, unknown][])('%j gives %s = %j', async (stored, field, expected) => {
    const { store } = setup(stored);
    await store.load();
    expect(store[field]).toBe(expected);
  });

  it('takes each field by itself and applies them', async () => {
    const { store, root, setZoom } = setup({ fontSize: '80', theme: 'bad', accentColor: '#f0b429', fontFamily: '' });
    await store.load();
    expect(store.zoomPercent).toBe(571);
    expect(root.style.getPropertyValue('zoom')).toBe('5.714285714285714');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.getPropertyValue('--accent')).toBe('#f0b429');
    expect(root.style.getPropertyValue('--accent-contrast')).toBe('#111827');
    expect(root.style.getPropertyValue('--font')).toBe('');
    expect(setZoom.mock.calls.map(([f]) => f)).toEqual([1.02, 1, 1.02, 1]);
  });

  it('keeps every default when the read fails', async () => {
    const { store, root } = setup(new Error('locked'));
    await store.load();
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(store.fontSize).toBe(14);
    expect(root.style.getPropertyValue('zoom')).toBe('');
    expect(root.style.getPropertyValue('--accent')).toBe('#6c8cff');
    expect(root.style.getPropertyValue('--accent-soft')).toBe('color-mix(in srgb, #6c8cff 18%, transparent)');
    expect(root.style.getPropertyValue('--accent-contrast')).toBe('#111827');
  });
});

describe('setters', () => {
  it.each([
    [9.4, 10],
    [12.5, 13],
    [0, 10],
    [100, 80],
    [16, 16],
  ])('setFontSize(%d) stores %d', (size, expected) => {
    const { store, api } = setup();
    store.setFontSize(size);
    expect(store.fontSize).toBe(expected);
    expect(api.settingsSet).toHaveBeenCalledWith('fontSize', String(expected));
  });

  it('zooms the root except at 14', () => {
    const { store, root } = setup();
    store.setFontSize(28);
    expect(root.style.getPropertyValue('zoom')).toBe('2');
    expect(store.zoomFactor).toBe(2);
    store.setFontSize(14);
    expect(root.style.getPropertyValue('zoom')).toBe('');
    expect(store.zoomPercent).toBe(100);
  });

  it('removes the text colour and font properties when set empty', () => {
    const { store, root } = setup();
    store.setTextColor('#ff0000');
    store.setFont('Georgia, serif');
    expect(root.style.getPropertyValue('--text')).toBe('#ff0000');
    store.setTextColor('');
    store.setFont('');
    expect(root.style.getPropertyValue('--text')).toBe('');
    expect(root.style.getPropertyValue('--font')).toBe('');
  });

  it('toggles the theme twice with two writes', () => {
    const { store, api, root } = setup();
    store.toggleTheme();
    expect(root.getAttribute('data-theme')).toBe('light');
    store.toggleTheme();
    expect(store.theme).toBe('dark');
    expect(api.settingsSet.mock.calls).toEqual([
      ['theme', 'light'],
      ['theme', 'dark'],
    ]);
  });

  it('resets with five writes and leaves the rank chip as it is', () => {
    const { store, api } = setup();
    store.setShowRank(false);
    api.settingsSet.mockClear();
    store.resetAppearance();
    expect(api.settingsSet.mock.calls.map(([key]) => key)).toEqual([
      'theme',
      'fontFamily',
      'fontSize',
      'textColor',
      'accentColor',
    ]);
    expect(store.showRank).toBe(false);
  });

  it('ignores a failed write', async () => {
    const { store, api } = setup();
    api.settingsSet.mockRejectedValue('Ứng dụng đang bị khóa');
    store.setAccent('#ef5b6b');
    await Promise.resolve();
    expect(store.accent).toBe('#ef5b6b');
  });
});

it('stops the zoom refresh at the first failure', async () => {
  const set = vi.fn(async () => {
    throw 'denied';
  });
  await refreshWebviewZoom(set);
  expect(set).toHaveBeenCalledTimes(1);
});
