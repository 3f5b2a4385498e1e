// The page's texts: one flat file per language (key to text), Vietnamese the
// reference every other language follows and every lookup falls back to.
// text-split.ts turns the files into the bundle's Vietnamese and one chunk per
// other language; keep each key's {placeholders} identical across languages.
// It reads no language file, so importing it never pulls one into the bundle.
import type vi from './vi.json';

export const LANGS = ['vi', 'en', 'ja', 'ko', 'zh', 'fr', 'de', 'ru', 'th', 'ms', 'id'] as const;

export type LangCode = (typeof LANGS)[number];

/** Every key the page has a text for. */
export type TextKey = keyof typeof vi;

/**
 * A word that follows a count: "{count|one:Tag|other:Tage}" picks the form of the language's
 * plural category for the argument `count`; a category the text leaves out takes "other". A form
 * may hold placeholders of its own ("{count|one:l’élément|other:les {count} éléments}").
 */
export const PLURAL_FORMS = /\{([A-Za-z0-9_]+)((?:\|(?:zero|one|two|few|many|other):(?:[^|{}]|\{[A-Za-z0-9_]+\})*)+)\}/g;

/** The forms of one plural token ("|one:Tag|other:Tage"), category to text. */
export function pluralForms(list: string): Map<string, string> {
  const forms = new Map<string, string>();
  for (const part of list.slice(1).split('|')) {
    const colon = part.indexOf(':');
    forms.set(part.slice(0, colon), part.slice(colon + 1));
  }
  return forms;
}
