// Colours as text: a bright rank or accent colour reads on the dark theme and fades on the
// light one (or the other way round). An ink keeps the colour's hue and saturation and moves
// its lightness until it stands out from every surface of the theme.

export type Rgb = [number, number, number];
export type InkTheme = 'dark' | 'light';

const HEX6 = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

/** The surfaces texts lie on, as styles.css gives them per theme (page, panels, hover, active). */
export const THEME_SURFACES: Record<InkTheme, readonly string[]> = {
  dark: ['#0e1016', '#14171f', '#191d27', '#1f2431', '#262c3b'],
  light: ['#f5f6f9', '#ffffff', '#fbfbfd', '#eef0f5', '#e4e8f2'],
};

/** The ratio an ink reaches on every surface: 4.5 : 1, with room for rounding in the engine. */
export const INK_RATIO = 4.6;

/** How strongly a colour may tint a surface under its own text (the accent's soft fill is 18 %). */
const TINT = 0.2;

export function parseHex(color: string): Rgb | null {
  const m = HEX6.exec(color.trim());
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : null;
}

function toHex(rgb: Rgb): string {
  return '#' + rgb.map((v) => Math.round(Math.min(255, Math.max(0, v))).toString(16).padStart(2, '0')).join('');
}

export function linear(byte: number): number {
  const u = byte / 255;
  return u <= 0.03928 ? u / 12.92 : ((u + 0.055) / 1.055) ** 2.4;
}

export function luminance([r, g, b]: Rgb): number {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

function over(top: Rgb, bottom: Rgb, alpha: number): Rgb {
  return top.map((v, i) => v * alpha + bottom[i] * (1 - alpha)) as Rgb;
}

function toHsl([r, g, b]: Rgb): [number, number, number] {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === R ? (G - B) / d + (G < B ? 6 : 0) : max === G ? (B - R) / d + 2 : (R - G) / d + 4;
  return [h / 6, s, l];
}

function fromHsl([h, s, l]: [number, number, number]): Rgb {
  if (s === 0) return [l * 255, l * 255, l * 255];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [channel(h + 1 / 3) * 255, channel(h) * 255, channel(h - 1 / 3) * 255];
}

/**
 * `color` (#rrggbb) as text on `theme`: itself where it already reaches INK_RATIO on every
 * surface, plain or tinted by the colour, else the nearest lightness of its hue that does
 * (darker on the light theme, lighter on the dark one). Any other text is returned unchanged.
 */
export function readableInk(color: string, theme: InkTheme): string {
  const rgb = parseHex(color);
  if (!rgb) return color;
  const plain = THEME_SURFACES[theme].map((s) => parseHex(s)!);
  const surfaces = [...plain, ...plain.map((s) => over(rgb, s, TINT))];
  const reads = (c: Rgb) => surfaces.every((s) => contrastRatio(c, s) >= INK_RATIO);
  if (reads(rgb)) return color.toLowerCase();
  const [h, s, l] = toHsl(rgb);
  const step = theme === 'light' ? -0.005 : 0.005;
  for (let x = l + step; x >= 0 && x <= 1; x += step) {
    const candidate = fromHsl([h, s, x]);
    // rounded first, so the colour checked is the colour written
    const written = parseHex(toHex(candidate))!;
    if (reads(written)) return toHex(written);
  }
  return theme === 'light' ? '#000000' : '#ffffff';
}
