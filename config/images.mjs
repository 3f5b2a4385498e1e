// Draws the application icon and the 24 rank badges from simple shapes, and
// writes them as PNG. Run `node config/images.mjs` to regenerate ui/public/.
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const TIERS = ['dong', 'bac', 'vang', 'bach-kim', 'kim-cuong', 'cao-thu', 'chien-than', 'chua-te'];
const TIER_COLOURS = [
  [176, 110, 62], [168, 178, 190], [232, 186, 58], [92, 200, 190],
  [96, 150, 255], [170, 98, 240], [230, 70, 80], [250, 210, 120],
];

// An RGBA canvas with anti-aliased shape filling (4x4 samples per pixel).
class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.px = new Uint8Array(w * h * 4);
  }
  fill(inside, [r, g, b], alpha = 255) {
    const n = 4;
    for (let y = 0; y < this.h; y++) {
      for (let x = 0; x < this.w; x++) {
        let hits = 0;
        for (let sy = 0; sy < n; sy++)
          for (let sx = 0; sx < n; sx++) if (inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n)) hits++;
        if (!hits) continue;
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

// A shield scaled into w x h, inset by `m`.
function shield(w, h, m) {
  return polygon([
    [w / 2, m], [w - m, m + h * 0.12], [w - m, h * 0.55], [w / 2, h - m], [m, h * 0.55], [m, m + h * 0.12],
  ]);
}

export function drawBadge(tier, division) {
  const w = 330;
  const h = 436;
  const c = new Canvas(w, h);
  const base = TIER_COLOURS[tier];
  c.fill(shield(w, h, 6), shade(base, 0.45));
  c.fill(shield(w, h, 22), base);
  c.fill(shield(w, h, 60), shade(base, 0.75));
  // The tier as a number of small diamonds near the top (1..8).
  const count = tier + 1;
  for (let i = 0; i < count; i++) {
    const cx = w / 2 + (i - (count - 1) / 2) * 26;
    c.fill(polygon([[cx, 92], [cx + 9, 104], [cx, 116], [cx - 9, 104]]), shade(base, 1.35));
  }
  // The division as one to three chevrons in the middle.
  for (let i = 0; i < division; i++) {
    const y = 170 + i * 52;
    c.fill(polygon([[95, y], [165, y + 40], [235, y], [235, y + 22], [165, y + 62], [95, y + 22]]), [250, 250, 250], 230);
  }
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
