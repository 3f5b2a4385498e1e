// The language store: the current interface language, the lookup into the text
// table with its placeholder rule, and the locale tag used for dates.
import { CommandApi } from '../lib/commands';
import { PLURAL_FORMS, pluralForms, type LangCode } from '../texts';

export const LanguageOptions = [
  { value: 'vi', label: 'Tiếng Việt', intl: 'vi-VN' },
  { value: 'en', label: 'English', intl: 'en-US' },
  { value: 'ja', label: '日本語', intl: 'ja-JP' },
  { value: 'ko', label: '한국어', intl: 'ko-KR' },
  { value: 'zh', label: '中文', intl: 'zh-CN' },
  { value: 'fr', label: 'Français', intl: 'fr-FR' },
  { value: 'de', label: 'Deutsch', intl: 'de-DE' },
  { value: 'ru', label: 'Русский', intl: 'ru-RU' },
  { value: 'th', label: 'ไทย', intl: 'th-TH' },
  { value: 'ms', label: 'Bahasa Melayu', intl: 'ms-MY' },
  { value: 'id', label: 'Bahasa Indonesia', intl: 'id-ID' },
] as const satisfies readonly { value: LangCode; label: string; intl: string }[];

export type LanguageCode = LangCode;

/** Key -> language code -> text. */
export type TextTable = Record<string, Partial<Record<LanguageCode, string>>>;

/** Fetches one language's texts (key to text) when the store does not hold them yet. */
export type LanguageLoader = (code: LanguageCode) => Promise<Record<string, string>>;

export type TranslateArgs = Record<string, string | number | boolean | null | undefined>;

const CODES: ReadonlySet<string> = new Set(LanguageOptions.map((l) => l.value));

export function isKnownLanguage(text: unknown): text is LanguageCode {
  return typeof text === 'string' && CODES.has(text);
}

/** The settings commands the store needs (the real wrappers by default). */
export interface I18nSettingsApi {
  settingsGetAll(): Promise<Record<string, string>>;
  settingsSet(key: string, value: string): Promise<unknown>;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function argText(value: string | number | boolean): string {
  return typeof value === 'string' ? value : String(value);
}

const pluralRules = new Map<string, Intl.PluralRules>();

/** The plural category of `value` in `locale`; "other" for what is no number. */
export function pluralCategory(locale: string, value: unknown): Intl.LDMLPluralRule {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 'other';
  let rules = pluralRules.get(locale);
  if (!rules) pluralRules.set(locale, (rules = new Intl.PluralRules(locale)));
  return rules.select(n);
}

/**
 * Fills "{name}" placeholders in one pass; a missing or null argument leaves the placeholder as
 * written. Plural tokens take the form of `locale`'s category for their argument first.
 */
export function fillPlaceholders(text: string, args?: TranslateArgs, locale = 'vi-VN'): string {
  const chosen = text.includes('|')
    ? text.replace(PLURAL_FORMS, (_whole, name: string, list: string) => {
        const forms = pluralForms(list);
        return forms.get(pluralCategory(locale, args?.[name])) ?? forms.get('other') ?? '';
      })
    : text;
  if (!args) return chosen;
  return chosen.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.hasOwn(args, name)) return whole;
    const value = args[name];
    return value === null || value === undefined ? whole : argText(value);
  });
}

export class I18nStore {
  locale: LanguageCode = $state('vi');
  loaded = $state(false);
  loading: Promise<void> | null = null;

  readonly #dicts: Map<LanguageCode, Map<string, string>>;
  readonly #api: I18nSettingsApi;
  readonly #loader: LanguageLoader | null;
  readonly #fetching = new Map<LanguageCode, Promise<void>>();

  /** Without a loader the table holds every language; with one, languages it lacks are fetched on first use. */
  constructor(table: TextTable, api: I18nSettingsApi = CommandApi, loader: LanguageLoader | null = null) {
    this.#api = api;
    this.#loader = loader;
    this.#dicts = new Map();
    if (!loader) for (const { value } of LanguageOptions) this.#dicts.set(value, new Map());
    for (const [key, texts] of Object.entries(table)) {
      for (const code of Object.keys(texts)) {
        if (!this.#dicts.has(code as LanguageCode)) this.#dicts.set(code as LanguageCode, new Map());
      }
      for (const [code, text] of Object.entries(texts)) {
        if (typeof text === 'string' && text !== '') this.#dicts.get(code as LanguageCode)?.set(key, text);
      }
    }
  }

  /** Adds one language's texts (key to text) to what the store holds. */
  addTexts(code: LanguageCode, texts: Record<string, string>): void {
    let dict = this.#dicts.get(code);
    if (!dict) this.#dicts.set(code, (dict = new Map()));
    for (const [key, text] of Object.entries(texts)) if (typeof text === 'string' && text !== '') dict.set(key, text);
  }

  /** Null when the language's texts are here; else the one fetch of them (a failed fetch leaves the fallback). */
  #ensure(code: LanguageCode): Promise<void> | null {
    if (this.#dicts.has(code) || !this.#loader) return null;
    let fetching = this.#fetching.get(code);
    if (!fetching) {
      fetching = this.#loader(code)
        .then((texts) => this.addTexts(code, texts))
        .catch(() => {})
        .finally(() => this.#fetching.delete(code));
      this.#fetching.set(code, fetching);
    }
    return fetching;
  }

  get intlLocale(): string {
    return LanguageOptions.find((l) => l.value === this.locale)?.intl ?? 'vi-VN';
  }

  translate = (key: string, args?: TranslateArgs): string => {
    const text = this.#dicts.get(this.locale)?.get(key) ?? this.#dicts.get('vi')?.get(key) ?? key;
    return fillPlaceholders(text, args, this.intlLocale);
  };

  /** Reads the stored language once per page; concurrent callers share one read. A failed read is passed on. */
  load(): Promise<void> {
    if (this.loaded) return Promise.resolve();
    if (this.loading) return this.loading;
    const run = async () => {
      try {
        const settings = await this.#api.settingsGetAll();
        const stored = settings?.language;
        if (isKnownLanguage(stored)) {
          await this.#ensure(stored);
          this.locale = stored;
        }
      } finally {
        this.loaded = true;
        this.loading = null;
        this.applyDocumentLanguage();
      }
    };
    this.loading = run();
    return this.loading;
  }

  /** Switches at once, then saves; a failed save reaches the caller but the language stays. */
  async setLocale(code: LanguageCode): Promise<void> {
    // The texts come first, so the switch shows the new language whole; when the store holds them this is synchronous.
    const fetching = this.#ensure(code);
    if (fetching) await fetching;
    this.locale = code;
    this.applyDocumentLanguage();
    await this.#api.settingsSet('language', code);
  }

  applyDocumentLanguage(): void {
    if (typeof document !== 'undefined') document.documentElement.lang = this.locale;
  }
}
