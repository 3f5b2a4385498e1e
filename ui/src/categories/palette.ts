// The colours offered for a category, in the order the form shows them.
export const CategoryPalette: readonly string[] = [
  '#6c8cff',
  '#4ecdc4',
  '#35c48f',
  '#ffd166',
  '#f4a261',
  '#ef767a',
  '#c084fc',
  '#94a3b8',
];

export type CategoryScope = 'project' | 'note';

/** The tab's noun that fills {items} in the sidebar's texts. */
export function scopeNounKey(scope: string): string {
  return scope === 'project' ? 'nav.projects' : 'nav.notes';
}
