// The appearance store: theme, font, interface size, text and accent colours and
// the rank chip switch. Applies them to the root element and saves each change
// under its own settings key. The size scales the whole page by a CSS zoom of the
// root, 14 px being no zoom.
import { CommandApi } from '../lib/commands';
import { setZoom } from '../lib/ipc';
import { luminance, parseHex, readableInk } from './ink';
import { TierColors } from './ranks';

export const BASE_FONT_SIZE = 14;
export const MIN_FONT_SIZE = 10;
export const MAX_FONT_SIZE = 80;
const DEFAULT_ACCENT = '#6c8cff';

export type Theme = 'dark' | 'light';

export const AppearanceDefaults = {
  theme: 'dark' as Theme,
  font: '',
  fontSize: BASE_FONT_SIZE,
  textColor: '',
  accent: DEFAULT_ACCENT,
  showRank: true,
} as const;

export interface FontOption {
  value: string;
  label?: string;
  key?: string;
}

export const FontOptions: readonly FontOption[] = [
  { value: '', key: 'font.system' },
  { value: '"Segoe UI", system-ui, sans-serif', label: 'Segoe UI' },
  { value: 'Inter, "Segoe UI", system-ui, sans-serif', label: 'Inter' },
  { value: 'Roboto, "Segoe UI", system-ui, sans-serif', label: 'Roboto' },
  { value: 'Verdana, Geneva, sans-serif', label: 'Verdana' },
  { value: 'Tahoma, Geneva, sans-serif', label: 'Tahoma' },
  { value: 'Georgia, "Times New Roman", serif', label: 'Georgia', key: 'font.serif' },
  { value: '"Cascadia Mono", Consolas, monospace', label: 'Cascadia Mono', key: 'font.monospace' },
];

/** The label the settings show for a font option. */
export function fontOptionLabel(option: FontOption, translate: (key: string) => string): string {
  if (option.label && option.key) return `${option.label} (${translate(option.key)})`;
  if (option.key) return translate(option.key);
  return option.label ?? '';
}

export const AccentPalette: readonly string[] = [
  '#6c8cff',
  '#4ecdc4',
  '#35c48f',
  '#f0b429',
  '#f4a261',
  '#ef5b6b',
  '#c084fc',
  '#94a3b8',
];

export const QuickFontSizes: readonly number[] = [12, 14, 16, 20, 28, 40];

/** The luminance of the dark text colour #111827. */
const DARK_TEXT_LUMINANCE = 0.0092;

/** Text colour to put on the accent: white or dark, whichever stands out more from it. */
export function accentContrast(color: string): string {
  const rgb = parseHex(color);
  if (!rgb) return '#ffffff';
  const own = luminance(rgb);
  const onWhite = 1.05 / (own + 0.05);
  const onDark = (own + 0.05) / (DARK_TEXT_LUMINANCE + 0.05);
  return onDark > onWhite ? '#111827' : '#ffffff';
}

/** Rounds halves upwards and clamps to the allowed sizes. */
export function clampFontSize(size: number): number {
  const whole = Number.isFinite(size) ? Math.floor(size + 0.5) : BASE_FONT_SIZE;
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, whole));
}

export type ZoomSetter = (factor: number) => Promise<unknown>;

/** Nudges the web view's own zoom to 1.02 and back to 1; any failure ends it silently. */
export async function refreshWebviewZoom(set: ZoomSetter = setZoom): Promise<void> {
  try {
    await set(1.02);
    await set(1);
  } catch {
    // the CSS zoom still applies the size
  }
}

export interface AppearanceSettingsApi {
  settingsGetAll(): Promise<Record<string, string>>;
  settingsSet(key: string, value: string): Promise<unknown>;
}

export interface AppearanceDeps {
  api?: AppearanceSettingsApi;
  setZoom?: ZoomSetter;
  root?: () => HTMLElement;
  wait?: (ms: number) => Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class AppearanceStore {
  theme: Theme = $state(AppearanceDefaults.theme);
  font: string = $state(AppearanceDefaults.font);
  fontSize: number = $state(AppearanceDefaults.fontSize);
  textColor: string = $state(AppearanceDefaults.textColor);
  accent: string = $state(AppearanceDefaults.accent);
  showRank: boolean = $state(AppearanceDefaults.showRank);

  readonly #api: AppearanceSettingsApi;
  readonly #setZoom: ZoomSetter;
  readonly #root: () => HTMLElement;
  readonly #wait: (ms: number) => Promise<void>;

  constructor(deps: AppearanceDeps = {}) {
    this.#api = deps.api ?? CommandApi;
    this.#setZoom = deps.setZoom ?? ((factor) => setZoom(factor));
    this.#root = deps.root ?? (() => document.documentElement);
    this.#wait = deps.wait ?? sleep;
  }

  get zoomFactor(): number {
    return this.fontSize / BASE_FONT_SIZE;
  }

  get zoomPercent(): number {
    return Math.floor((this.fontSize / BASE_FONT_SIZE) * 100 + 0.5);
  }

  /** Start-up: zoom refresh, read and apply the stored choices, then another refresh 1.2 s later. Never fails. */
  async load(): Promise<void> {
    await refreshWebviewZoom(this.#setZoom);
    try {
      this.#take(await this.#api.settingsGetAll());
    } catch {
      // keep the defaults
    }
    this.apply();
    await this.#wait(1200);
    await refreshWebviewZoom(this.#setZoom);
  }

  #take(s: Record<string, string> | null | undefined): void {
    if (!s) return;
    const has = (key: string) => Object.hasOwn(s, key) && typeof s[key] === 'string';
    if (s.theme === 'light' || s.theme === 'dark') this.theme = s.theme;
    if (has('fontFamily')) this.font = s.fontFamily;
    if (has('fontSize')) {
      const size = s.fontSize.trim() === '' ? NaN : Number(s.fontSize);
      if (Number.isFinite(size) && size >= MIN_FONT_SIZE && size <= MAX_FONT_SIZE) this.fontSize = size;
    }
    if (has('textColor')) this.textColor = s.textColor;
    if (has('accentColor') && s.accentColor !== '') this.accent = s.accentColor;
    if (has('showRank')) this.showRank = s.showRank !== '0';
  }

  apply(): void {
    const root = this.#root();
    root.setAttribute('data-theme', this.theme);
    const set = (prop: string, value: string) => {
      if (value) root.style.setProperty(prop, value);
      else root.style.removeProperty(prop);
    };
    set('--font', this.font);
    set('--text', this.textColor);
    set('--accent', this.accent);
    root.style.setProperty('--accent-soft', `color-mix(in srgb, ${this.accent} 18%, transparent)`);
    root.style.setProperty('--accent-contrast', accentContrast(this.accent));
    // the accent and the rank colours as text, readable on this theme's surfaces
    root.style.setProperty('--accent-ink', readableInk(this.accent, this.theme));
    TierColors.forEach((color, tier) => root.style.setProperty(`--tier-ink-${tier}`, readableInk(color, this.theme)));
    this.applyZoom();
  }

  applyZoom(): void {
    const factor = this.zoomFactor;
    this.#root().style.setProperty('zoom', factor === 1 ? '' : String(factor));
  }

  /** Saves one key without waiting; a failed write is ignored. */
  persist(key: string, value: string): void {
    this.#api.settingsSet(key, value).catch(() => {});
  }

  setTheme(theme: Theme): void {
    this.theme = theme;
    this.apply();
    this.persist('theme', theme);
  }

  toggleTheme(): void {
    this.setTheme(this.theme === 'dark' ? 'light' : 'dark');
  }

  setFont(font: string): void {
    this.font = font;
    this.apply();
    this.persist('fontFamily', font);
  }

  setFontSize(size: number): void {
    this.fontSize = clampFontSize(size);
    this.applyZoom();
    this.persist('fontSize', String(this.fontSize));
  }

  setTextColor(color: string): void {
    this.textColor = color;
    this.apply();
    this.persist('textColor', color);
  }

  setAccent(color: string): void {
    this.accent = color;
    this.apply();
    this.persist('accentColor', color);
  }

  setShowRank(on: boolean): void {
    this.showRank = on;
    this.persist('showRank', on ? '1' : '0');
  }

  resetAppearance(): void {
    this.setTheme(AppearanceDefaults.theme);
    this.setFont(AppearanceDefaults.font);
    this.setFontSize(AppearanceDefaults.fontSize);
    this.setTextColor(AppearanceDefaults.textColor);
    this.setAccent(AppearanceDefaults.accent);
  }
}

/** The page's one appearance store. */
export const appearance = new AppearanceStore();

/** The root's CSS zoom; popups that position themselves divide measured coordinates by it. */
export function zoomFactor(): number {
  return appearance.zoomFactor;
}
