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
