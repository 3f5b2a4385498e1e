// Arithmetic of the detail panel's progress bar and milestone marks, and the
// tests the panel applies to the project's link fields before opening them.

export const MILESTONES = [20, 40, 60, 80, 100] as const;
const BONUS = 5;

function basePoints(priority: number): number {
  if (priority === 1) return 30;
  if (priority === 2) return 20;
  if (priority === 3) return 12;
  return 20;
}

/** Points a mark is worth for a project of this priority (the 100 mark counts the base twice). */
export function milestonePoints(priority: number, milestone: number): number {
  const base = basePoints(priority);
  return (milestone === 100 ? base * 2 : base) + BONUS;
}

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
