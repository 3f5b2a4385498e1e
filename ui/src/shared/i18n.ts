// The page's one language store and the lookup every component calls.
import { I18nStore, type TranslateArgs } from './i18n.svelte';
import { CommandApi } from '../lib/commands';
import { LANGS, START_TEXTS, loadTexts } from 'virtual:orvane-texts';

export * from './i18n.svelte';
export type { LangCode } from '../texts';
export { LANGS };

// Only Vietnamese comes with the bundle; another language is fetched when it is first shown.
export const i18n = new I18nStore({}, CommandApi, loadTexts);
for (const [code, texts] of Object.entries(START_TEXTS)) i18n.addTexts(code as (typeof LANGS)[number], texts);

/** The text of `key` in the current language, placeholders filled from `args`. */
export function translate(key: string, args?: TranslateArgs): string {
  return i18n.translate(key, args);
}

export const t = translate;

/**
 * Counts by kind ("2 dự án và 1 ghi chú"): each non-zero count in its own text, joined as the
 * language joins a list; when every count is zero, the first one alone says so.
 */
export function countList(parts: readonly (readonly [key: string, count: number])[]): string {
  const shown = parts.filter(([, count]) => count > 0);
  const named = (shown.length > 0 ? shown : parts.slice(0, 1)).map(([key, count]) => translate(key, { count }));
  return new Intl.ListFormat(i18n.intlLocale, { type: 'conjunction' }).format(named);
}
