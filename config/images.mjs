// Draws the application icon and the 24 rank badges from simple shapes, and
// writes them as PNG. Run `node config/images.mjs` to regenerate ui/public/.
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const TIERS = ['dong', 'bac', 'vang', 'bach-kim', 'kim-cuong', 'cao-thu', 'chien-than', 'chua-te'];
// The Vietnamese tier names as the badges print them.
export const TIER_CAPTIONS = ['ĐỒNG', 'BẠC', 'VÀNG', 'BẠCH KIM', 'KIM CƯƠNG', 'CAO THỦ', 'CHIẾN THẦN', 'CHÚA TỂ'];
const TIER_COLOURS = [
  [176, 116, 63], [154, 167, 184], [224, 169, 27], [63, 208, 201],
  [92, 179, 255], [167, 139, 250], [244, 114, 182], [255, 122, 89],
];
export const BADGE_W = 325;
export const BADGE_H = 438;

// An RGBA canvas with anti-aliased shape filling (4x4 samples per pixel). The
// colour is fixed or a function of the position; `box` bounds the pixels tried.
class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.px = new Uint8Array(w * h * 4);
  }
  fill(inside, colour, alpha = 255, box = [0, 0, this.w, this.h]) {
    const n = 4;
    const x0 = Math.max(0, Math.floor(box[0]));
    const y0 = Math.max(0, Math.floor(box[1]));
    const x1 = Math.min(this.w, Math.ceil(box[2]));
    const y1 = Math.min(this.h, Math.ceil(box[3]));
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        let hits = 0;
        for (let sy = 0; sy < n; sy++)
          for (let sx = 0; sx < n; sx++) if (inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n)) hits++;
        if (!hits) continue;
        const [r, g, b] = typeof colour === 'function' ? colour(x + 0.5, y + 0.5) : colour;
        const a = (alpha / 255) * (hits / (n * n));
        const i = (y * this.w + x) * 4;
        const da = this.px[i + 3] / 255;
        const oa = a + da * (1 - a);
        const mix = (c, d) => Math.round((c * a + d * da * (1 - a)) / oa);
        this.px[i] = mix(r, this.px[i]);
        this.px[i + 1] = mix(g, this.px[i + 1]);
        this.px[i + 2] = mix(b, this.px[i + 2]);
        this.px[i + 3] = Math.round(oa * 255);
      }
    }
  }
}

const shade = (c, f) => c.map((v) => Math.max(0, Math.min(255, Math.round(v * f))));
const mixColour = (c, d, t) => c.map((v, i) => Math.round(v + (d[i] - v) * t));
const WHITE = [255, 255, 255];

function bounds(points) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return [Math.min(...xs) - 1, Math.min(...ys) - 1, Math.max(...xs) + 1, Math.max(...ys) + 1];
}

function polygon(points) {
  return (x, y) => {
    let inside = false;
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const [xi, yi] = points[i];
      const [xj, yj] = points[j];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}

const circle = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const ring = (cx, cy, r1, r2) => (x, y) => {
  const d = (x - cx) ** 2 + (y - cy) ** 2;
  return d <= r2 * r2 && d >= r1 * r1;
};
const roundRect = (x0, y0, x1, y1, r) => (x, y) => {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.max(x0 + r, Math.min(x, x1 - r));
  const cy = Math.max(y0 + r, Math.min(y, y1 - r));
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
};

function fillPolygon(c, points, colour, alpha = 255) {
  c.fill(polygon(points), colour, alpha, bounds(points));
}
function fillCircle(c, cx, cy, r, colour, alpha = 255) {
  c.fill(circle(cx, cy, r), colour, alpha, [cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1]);
}

// Metal: light at the top left, deep at the bottom right, with a soft sheen band.
function metal(base, top, height) {
  return (x, y) => {
    const t = Math.max(0, Math.min(1, (y - top) / height));
    const sheen = Math.exp(-(((x - y * 0.35 - 60) / 40) ** 2)) * 0.25;
    return mixColour(shade(base, 1.28 - 0.55 * t), WHITE, sheen);
  };
}

// A heater shield: a gently arched top, straight sides, curved to the point.
function shieldPoints(cx, top, w, h) {
  const half = w / 2;
  const topEdge = [];
  for (let i = 0; i <= 12; i++) {
    const x = cx - half + (w * i) / 12;
    topEdge.push([x, top + h * 0.06 * ((x - cx) / half) ** 2]);
  }
  const right = [];
  for (let i = 1; i <= 20; i++) {
    const t = i / 20;
    const f = t < 0.4 ? 1 : Math.cos((((t - 0.4) / 0.6) * Math.PI) / 2) ** 0.8;
    right.push([cx + half * f, top + h * 0.06 + h * 0.94 * t]);
  }
  const left = right.slice(0, -1).reverse().map(([x, y]) => [2 * cx - x, y]);
  return [...topEdge, ...right, ...left];
}

function inset(points, cx, cy, f) {
  return points.map(([x, y]) => [cx + (x - cx) * f, cy + (y - cy) * f]);
}

function star(cx, cy, r1, r2, n = 5, turn = -Math.PI / 2) {
  const pts = [];
  for (let i = 0; i < n * 2; i++) {
    const r = i % 2 ? r2 : r1;
    const a = turn + (i * Math.PI) / n;
    pts.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return pts;
}

// One wing of `feathers` long feathers fanned out from (x, y), to the right when `dir` is 1.
function wing(c, x, y, span, feathers, dir, base) {
  for (let i = feathers - 1; i >= 0; i--) {
    const a = (-62 + i * (78 / Math.max(1, feathers - 1))) * (Math.PI / 180);
    const len = span * (1 - i * 0.13);
    const half = len / 2;
    const thick = Math.max(9, len * 0.16);
    const ccx = x + dir * half * Math.cos(a);
    const ccy = y + half * Math.sin(a);
    const ux = dir * Math.cos(a);
    const uy = Math.sin(a);
    const pts = [];
    for (let k = 0; k < 28; k++) {
      const t = (k / 28) * Math.PI * 2;
      // a feather: rounded at the root, pointed at the tip
      const along = Math.cos(t) * half;
      const across = Math.sin(t) * thick * (0.55 + 0.45 * Math.cos(t / 2) ** 2) * (along > 0 ? 1 - (along / half) ** 3 * 0.6 : 1);
      pts.push([ccx + along * ux - across * uy, ccy + along * uy + across * ux]);
    }
    fillPolygon(c, inset(pts, ccx, ccy, 1.08), shade(base, 0.5 + i * 0.04));
    fillPolygon(c, pts, metal(mixColour(base, WHITE, 0.18 + i * 0.05), y - span, span * 1.4));
  }
}

function laurel(c, cx, cy, r, leaves, base) {
  for (const dir of [-1, 1]) {
    for (let i = 0; i < leaves; i++) {
      const a = (100 + i * (70 / leaves)) * (Math.PI / 180);
      const lx = cx + dir * r * Math.cos(Math.PI - a);
      const ly = cy + r * Math.sin(a) * 0.95;
      const ang = a + (dir > 0 ? 0 : Math.PI) - Math.PI / 2;
      const pts = [];
      for (let k = 0; k <= 10; k++) {
        const t = (k / 10) * Math.PI * 2;
        const ex = Math.cos(t) * 15;
        const ey = Math.sin(t) * 6.5;
        pts.push([lx + ex * Math.cos(ang) - ey * Math.sin(ang) * dir, ly + ex * Math.sin(ang) * dir + ey * Math.cos(ang)]);
      }
      fillPolygon(c, pts, shade(base, 0.8 + (i % 2) * 0.2));
    }
  }
}

function crown(c, cx, base, top) {
  const w = 96;
  const pts = [
    [cx - w / 2, top + 44], [cx - w / 2 - 6, top + 8], [cx - w / 4, top + 26], [cx, top - 4],
    [cx + w / 4, top + 26], [cx + w / 2 + 6, top + 8], [cx + w / 2, top + 44],
  ];
  fillPolygon(c, inset(pts, cx, top + 22, 1.08), shade(base, 0.5));
  fillPolygon(c, pts, metal(mixColour(base, [250, 205, 90], 0.55), top, 50));
  for (const [x, y] of [[cx - w / 2 - 6, top + 8], [cx, top - 4], [cx + w / 2 + 6, top + 8]]) fillCircle(c, x, y, 6, [255, 236, 160]);
  fillCircle(c, cx, top + 32, 6, [220, 40, 70]);
}

function gem(c, cx, cy, r, base) {
  const pts = [[cx, cy - r], [cx + r * 0.8, cy - r * 0.2], [cx, cy + r], [cx - r * 0.8, cy - r * 0.2]];
  fillPolygon(c, inset(pts, cx, cy, 1.22), shade(base, 0.5));
  fillPolygon(c, pts, metal(mixColour(base, WHITE, 0.3), cy - r, r * 2));
  fillPolygon(c, [[cx, cy - r], [cx + r * 0.8, cy - r * 0.2], [cx, cy - r * 0.05]], mixColour(base, WHITE, 0.7), 200);
}

function blade(c, angle, cx, cy, len, base) {
  const dx = Math.cos(angle);
  const dy = Math.sin(angle);
  const px = -dy * 7;
  const py = dx * 7;
  const tip = [cx + dx * len, cy + dy * len];
  const back = [cx - dx * len * 0.55, cy - dy * len * 0.55];
  fillPolygon(c, [[back[0] + px, back[1] + py], [tip[0] - dx * 20 + px, tip[1] - dy * 20 + py], tip, [tip[0] - dx * 20 - px, tip[1] - dy * 20 - py], [back[0] - px, back[1] - py]], [200, 208, 222]);
  fillPolygon(c, [[back[0] + px * 2.4, back[1] + py * 2.4], [back[0] + px * 2.4 + dx * 8, back[1] + py * 2.4 + dy * 8], [back[0] - px * 2.4 + dx * 8, back[1] - py * 2.4 + dy * 8], [back[0] - px * 2.4, back[1] - py * 2.4]], shade(base, 0.6));
}

// Capital letters of a stroke font, 10 units high, as polylines; `w` is the advance width.
const arc = (cx, cy, rx, ry, from, to, steps = 14) =>
  Array.from({ length: steps + 1 }, (_, i) => {
    const t = ((from + ((to - from) * i) / steps) * Math.PI) / 180;
    return [cx + rx * Math.cos(t), cy + ry * Math.sin(t)];
  });
const GLYPHS = {
  A: { w: 7, p: [[[0, 10], [3.5, 0], [7, 10]], [[1.4, 6.6], [5.6, 6.6]]] },
  B: { w: 6.5, p: [[[0, 10], [0, 0], [3.6, 0], ...arc(3.6, 2.5, 2.5, 2.5, -90, 90), [0, 5], [4, 5], ...arc(4, 7.5, 2.5, 2.5, -90, 90), [0, 10]]] },
  C: { w: 7.4, p: [arc(4, 5, 4, 5, -40, -320, 20)] },
  D: { w: 7, p: [[[0, 10], [0, 0], [2.5, 0], ...arc(2.5, 5, 4.5, 5, -90, 90), [0, 10]]] },
  E: { w: 6, p: [[[6, 0], [0, 0], [0, 10], [6, 10]], [[0, 5], [5, 5]]] },
  G: { w: 8, p: [[...arc(4, 5, 4, 5, -40, -360, 22), [4.6, 5]]] },
  H: { w: 7, p: [[[0, 0], [0, 10]], [[7, 0], [7, 10]], [[0, 5], [7, 5]]] },
  I: { w: 0, p: [[[0, 0], [0, 10]]] },
  K: { w: 6.5, p: [[[0, 0], [0, 10]], [[6.5, 0], [0, 6.5]], [[2.2, 4.4], [6.6, 10]]] },
  M: { w: 8.5, p: [[[0, 10], [0, 0], [4.25, 7], [8.5, 0], [8.5, 10]]] },
  N: { w: 7, p: [[[0, 10], [0, 0], [7, 10], [7, 0]]] },
  O: { w: 8, p: [arc(4, 5, 4, 5, 0, 360, 26)] },
  T: { w: 7, p: [[[0, 0], [7, 0]], [[3.5, 0], [3.5, 10]]] },
  U: { w: 7, p: [[[0, 0], ...arc(3.5, 6.5, 3.5, 3.5, 180, 0), [7, 0]]] },
  V: { w: 7, p: [[[0, 0], [3.5, 10], [7, 0]]] },
};
// Vietnamese letters: a base letter and its marks.
const MARKED = {
  Đ: ['D', 'bar'], Ồ: ['O', 'circ', 'grave2'], Ạ: ['A', 'dot'], À: ['A', 'grave'], Ư: ['U', 'hornU'], Ơ: ['O', 'hornO'],
  Ủ: ['U', 'hook'], Ế: ['E', 'circ', 'acute2'], Ú: ['U', 'acute'], Ể: ['E', 'circ', 'hook2'], Ầ: ['A', 'circ', 'grave2'],
};
function markStrokes(mark, w) {
  const m = w / 2;
  switch (mark) {
    case 'bar': return [[[-1.2, 5], [2.6, 5]]];
    case 'circ': return [[[m - 2.3, -1.6], [m, -4], [m + 2.3, -1.6]]];
    case 'grave': return [[[m - 1.4, -4.6], [m + 0.9, -1.8]]];
    case 'acute': return [[[m + 1.4, -4.6], [m - 0.9, -1.8]]];
    case 'grave2': return [[[m + 2.6, -6], [m + 4.4, -3.6]]];
    case 'acute2': return [[[m + 4.6, -6], [m + 2.8, -3.6]]];
    case 'hook': return [[[m - 1.2, -4.4], [m, -5.2], [m + 1.3, -4.5], [m + 0.9, -3.4], [m, -3], [m, -1.8]]];
    case 'hook2': return [[[m + 2.4, -5.6], [m + 3.4, -6.4], [m + 4.5, -5.7], [m + 4.1, -4.6], [m + 3.3, -4.2], [m + 3.3, -3.2]]];
    case 'hornU': return [[[7, 0.6], [8.4, 0.3], [9, -1.2]]];
    case 'hornO': return [[[7, 1.8], [8.4, 1.1], [8.9, -0.4]]];
    default: return [];
  }
}
function glyphOf(ch) {
  if (ch === ' ') return { w: 3.2, p: [], dots: [] };
  const [base, ...marks] = MARKED[ch] ?? [ch];
  const g = GLYPHS[base];
  if (!g) throw new Error(`no glyph for ${ch}`);
  const p = [...g.p, ...marks.flatMap((m) => markStrokes(m, g.w))];
  const dots = marks.includes('dot') ? [[g.w / 2, 12.4]] : [];
  return { w: g.w + (marks.some((m) => m.startsWith('horn')) ? 1.6 : 0), p, dots };
}

const segDist2 = (x, y, [ax, ay], [bx, by]) => {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)));
  return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2;
};

const LETTER_GAP = 2.6;
function textWidth(text) {
  return [...text].reduce((sum, ch, i) => sum + glyphOf(ch).w + (i ? LETTER_GAP : 0), 0);
}

// Draws `text` centred on cx with its capitals from `top`, `unit` px per font unit.
function drawText(c, text, cx, top, unit, colour, weight = 1.55) {
  let x = cx - (textWidth(text) * unit) / 2;
  const r2 = ((weight * unit) / 2) ** 2;
  for (const ch of text) {
    const g = glyphOf(ch);
    const lines = g.p.map((line) => line.map(([gx, gy]) => [x + gx * unit, top + gy * unit]));
    if (lines.length) {
      const all = lines.flat();
      const pad = weight * unit;
      const box = bounds(all).map((v, i) => (i < 2 ? v - pad : v + pad));
      c.fill(
        (px, py) => lines.some((line) => line.some((p, i) => i > 0 && segDist2(px, py, line[i - 1], p) <= r2)),
        colour,
        255,
        box,
      );
    }
    for (const [dx, dy] of g.dots) fillCircle(c, x + dx * unit, top + dy * unit, weight * unit * 0.62, colour);
    x += (g.w + LETTER_GAP) * unit;
  }
}

const NUMERALS = ['I', 'II', 'III'];

// The numeral of a division: upright bars with serifs, centred on (cx, cy).
function drawNumeral(c, division, cx, cy, h, colour) {
  const bar = h * 0.2;
  const gap = h * 0.2;
  const serif = h * 0.42;
  const total = division * bar + (division - 1) * gap;
  for (let i = 0; i < division; i++) {
    const x = cx - total / 2 + i * (bar + gap);
    c.fill(roundRect(x, cy - h / 2, x + bar, cy + h / 2, 1.5), colour, 255, [x - 2, cy - h / 2 - 2, x + bar + 2, cy + h / 2 + 2]);
  }
  const sx0 = cx - total / 2 - (serif - bar) / 2;
  const sx1 = cx + total / 2 + (serif - bar) / 2;
  for (const y of [cy - h / 2, cy + h / 2 - bar * 0.55]) {
    c.fill(roundRect(sx0, y, sx1, y + bar * 0.55, 1.5), colour, 255, [sx0 - 2, y - 2, sx1 + 2, y + bar + 2]);
  }
}

// One badge: the emblem grows richer with the tier (a plain bronze shield
// first, wings, swords and a crown last); the division is the numeral in the
// medallion; the caption below names the rank. Emblem and medallion stay in the
// top 80 %, which is all the small emblem boxes show.
export function drawBadge(tier, division) {
  const w = BADGE_W;
  const h = BADGE_H;
  const c = new Canvas(w, h);
  const base = TIER_COLOURS[tier];
  const deep = shade(base, 0.5);
  const cx = w / 2;
  const band = Math.round(h * 0.8);

  // Light card with a faint tier tint.
  c.fill(roundRect(0, 0, w, h, 30), (x, y) => mixColour([252, 250, 246], mixColour(base, WHITE, 0.82), y / h));
  c.fill(roundRect(6, band + 2, w - 6, h - 6, 22), mixColour(base, WHITE, 0.86));
  if (tier >= 2) fillCircle(c, cx, 182, 120 + tier * 4, mixColour(base, WHITE, 0.55), 40 + tier * 8);

  const sw = 150 + Math.min(tier, 4) * 6;
  const sh = sw * 1.18;
  const top = 182 - sh / 2 + 6;

  if (tier >= 6) {
    blade(c, -Math.PI / 4 - Math.PI / 2, cx, 200, 168, base);
    blade(c, -Math.PI / 4, cx, 200, 168, base);
  }
  if (tier >= 5) {
    const feathers = tier - 2;
    const span = 104 + (tier - 5) * 12;
    wing(c, cx + sw / 2 - 22, 168, span, feathers, 1, base);
    wing(c, cx - sw / 2 + 22, 168, span, feathers, -1, base);
  }
  if (tier >= 2 && tier <= 4) laurel(c, cx, 200, sw / 2 + 16, 3 + tier, base);

  const shield = shieldPoints(cx, top, sw, sh);
  const centre = top + sh * 0.45;
  fillPolygon(c, inset(shield, cx, centre, 1.06), deep);
  fillPolygon(c, shield, metal(base, top, sh));
  if (tier >= 1) {
    fillPolygon(c, inset(shield, cx, centre, 0.86), shade(base, 0.78));
    fillPolygon(c, inset(shield, cx, centre, 0.82), metal(mixColour(base, WHITE, 0.12), top, sh));
  }
  if (tier >= 4) {
    for (const dir of [-1, 1]) fillPolygon(c, star(cx + dir * sw * 0.3, top + sh * 0.18, 9, 4, 4), mixColour(base, WHITE, 0.75));
  }

  // Ornament on top of the shield.
  if (tier === 3) {
    fillPolygon(c, star(cx, top - 12, 30, 13), shade(base, 0.5));
    fillPolygon(c, star(cx, top - 12, 25, 10), metal(base, top - 36, 50));
  }
  if (tier >= 4 && tier <= 6) gem(c, cx, top - 4, 20 + (tier - 4) * 3, base);
  if (tier === 7) crown(c, cx, base, top - 46);

  // Medallion with the division.
  const my = centre + 4;
  fillCircle(c, cx, my, 50, deep);
  fillCircle(c, cx, my, 46, metal(mixColour(base, WHITE, 0.3), my - 46, 92));
  fillCircle(c, cx, my, 38, [252, 250, 245]);
  c.fill(ring(cx, my, 38, 40), shade(base, 0.7), 255, [cx - 42, my - 42, cx + 42, my + 42]);
  drawNumeral(c, division, cx, my, 36, shade(base, 0.42));

  // Caption: the tier name in capitals and the numeral.
  const caption = `${TIER_CAPTIONS[tier]} ${NUMERALS[division - 1]}`;
  const unit = Math.min(3.3, (w - 44) / textWidth(caption));
  const capTop = band + (h - band - 10 * unit) / 2 + 3;
  drawText(c, caption, cx, capTop, unit, shade(base, tier === 2 ? 0.5 : 0.55));
  return c;
}

export function drawIcon(size) {
  const c = new Canvas(size, size);
  const s = size / 128;
  c.fill(roundRect(4 * s, 4 * s, 124 * s, 124 * s, 26 * s), [28, 32, 48]);
  c.fill(ring(64 * s, 64 * s, 26 * s, 44 * s), [108, 140, 255]);
  c.fill(circle(64 * s, 64 * s, 12 * s), [255, 200, 90]);
  return c;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

export function encodePng(canvas) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(canvas.w, 0);
  ihdr.writeUInt32BE(canvas.h, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const raw = Buffer.alloc((canvas.w * 4 + 1) * canvas.h);
  for (let y = 0; y < canvas.h; y++) {
    raw[y * (canvas.w * 4 + 1)] = 0;
    Buffer.from(canvas.px.buffer, y * canvas.w * 4, canvas.w * 4).copy(raw, y * (canvas.w * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui', 'public');
  mkdirSync(join(out, 'rank-badges'), { recursive: true });
  writeFileSync(join(out, 'favicon.png'), encodePng(drawIcon(128)));
  TIERS.forEach((slug, tier) => {
    for (let division = 1; division <= 3; division++)
      writeFileSync(join(out, 'rank-badges', `${slug}-${division}.png`), encodePng(drawBadge(tier, division)));
  });
}
