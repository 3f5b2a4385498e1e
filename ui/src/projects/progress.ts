// Arithmetic of the detail panel's progress bar and milestone marks, and the
// tests the panel applies to the project's link fields before opening them.

export const MILESTONES = [20, 40, 60, 80, 100] as const;

/** Points a mark is worth: the rewards' own scoring, so the page and the back end agree. */
export { milestonePoints } from '../shared/ranks';

function clampPercent(value: number): number {
  return Math.min(100, Math.max(0, value));
}

/**
 * The progress under a pointer at `x` on a bar starting at `left` and `width` wide:
 * the nearest multiple of 5 (a half goes up), 0..100; a bar of no width keeps `stored`.
 */
export function valueAtPointer(x: number, left: number, width: number, stored: number): number {
  if (!(width > 0)) return stored;
  // Rounded to a millionth first so that 62.5 % computed in floating point still counts as a half.
  const percent = Math.round(((x - left) / width) * 100 * 1e6) / 1e6;
  return clampPercent(Math.floor(percent / 5 + 0.5) * 5);
}

/** The value a key asks for from the shown value, or null for a key the bar does not take. */
export function valueForKey(key: string, shown: number): number | null {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      return clampPercent(shown + 5);
    case 'ArrowLeft':
    case 'ArrowDown':
      return clampPercent(shown - 5);
    case 'PageUp':
      return clampPercent(shown + 20);
    case 'PageDown':
      return clampPercent(shown - 20);
    case 'Home':
      return 0;
    case 'End':
      return 100;
    default:
      return null;
  }
}

/** A repository field naming a local folder rather than a remote address (tested on the text as stored). */
export function isLocalRepository(repoUrl: string | null | undefined): boolean {
  return !!repoUrl && !repoUrl.includes('://') && !repoUrl.startsWith('git@');
}

/** The address as the browser may open it: only a parsed http: or https: URL, else null. */
export function webAddress(text: string | null | undefined): string | null {
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
}
