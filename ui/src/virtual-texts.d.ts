// The page's texts (src/texts), split per language at build time (text-split.ts).
declare module 'virtual:orvane-texts' {
  type Code = import('./texts/index').LangCode;
  export const LANGS: readonly Code[];
  /** The languages in the bundle itself: Vietnamese (under Vitest, all). */
  export const START_TEXTS: Partial<Record<Code, Record<string, string>>>;
  /** One language's texts, key to text; fetched once it is first asked for. */
  export function loadTexts(lang: Code): Promise<Record<string, string>>;
}
