// The page's texts: one flat file per language (key to text), Vietnamese the
// reference every other language follows and every lookup falls back to.
// text-split.ts turns the files into the bundle's Vietnamese and one chunk per
// other language; keep each key's {placeholders} identical across languages.
// Type-only, so importing this module never pulls a language file into the bundle.
import type vi from './vi.json';

export const LANGS = ['vi', 'en', 'ja', 'ko', 'zh', 'fr', 'de', 'ru', 'th', 'ms', 'id'] as const;

export type LangCode = (typeof LANGS)[number];

/** Every key the page has a text for. */
export type TextKey = keyof typeof vi;
