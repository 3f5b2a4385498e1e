// The page's one language store and the lookup every component calls.
import { I18nStore, type TranslateArgs } from './i18n.svelte';
import { TEXTS } from './texts';

export * from './i18n.svelte';
export { LANGS, type LangCode } from './texts';

export const i18n = new I18nStore(TEXTS);

/** The text of `key` in the current language, placeholders filled from `args`. */
export function translate(key: string, args?: TranslateArgs): string {
  return i18n.translate(key, args);
}

export const t = translate;
