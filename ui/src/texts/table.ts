// The language files read back as one table, key to language to text, for the
// tests that compare texts across languages or look up the text a screen shows.
// The page itself never imports this: it gets its texts through text-split.ts.
import { LANGS, type LangCode, type TextKey } from './index';
import vi from './vi.json';
import en from './en.json';
import ja from './ja.json';
import ko from './ko.json';
import zh from './zh.json';
import fr from './fr.json';
import de from './de.json';
import ru from './ru.json';
import th from './th.json';
import ms from './ms.json';
import id from './id.json';

export { LANGS, type LangCode, type TextKey };

/** Each language's file as written. */
export const FILES: Record<LangCode, Record<string, string>> = { vi, en, ja, ko, zh, fr, de, ru, th, ms, id };

/** Key (in the Vietnamese file's order) to language to text; a language without the text has no entry. */
export const TEXTS: Record<string, Record<LangCode, string>> = Object.fromEntries(
  Object.keys(vi).map((key) => [
    key,
    Object.fromEntries(LANGS.filter((lang) => key in FILES[lang]).map((lang) => [lang, FILES[lang][key]])),
  ]),
) as Record<string, Record<LangCode, string>>;
