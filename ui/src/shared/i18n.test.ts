import { describe, expect, it, vi } from 'vitest';
import { I18nStore, isKnownLanguage, type I18nSettingsApi } from './i18n.svelte';
import { FIXTURE_TEXTS } from './testTexts';

function api(settings: Record<string, string> | Error = {}) {
  return {
    settingsGetAll: vi.fn(async () => {
      if (settings instanceof Error) throw settings;
      return settings;
    }),
    settingsSet: vi.fn(async () => null),
  } satisfies I18nSettingsApi;
}

describe('translate', () => {
  const cases: [string, 'vi' | 'en' | 'ja', string, Record<string, unknown> | undefined, string][] = [
    ['current language', 'en', 'common.close', undefined, 'Close'],
    ['Vietnamese by default', 'vi', 'common.close', undefined, 'Đóng'],
    ['falls back to Vietnamese', 'ja', 'common.close', undefined, 'Đóng'],
    ['Vietnamese when the language lacks the row', 'en', 'only.vi', undefined, 'chỉ tiếng Việt'],
    ['the key when no language has it', 'en', 'no.such.key', undefined, 'no.such.key'],
    ['fills a placeholder', 'vi', 'common.points', { count: 5 }, '5 điểm'],
    ['fills in English', 'en', 'common.points', { count: 5 }, '5 points'],
    ['zero is a number, not empty', 'en', 'common.points', { count: 0 }, '0 points'],
    ['keeps a placeholder without argument', 'vi', 'common.points', undefined, '{count} điểm'],
    ['keeps a placeholder whose argument is null', 'vi', 'common.points', { count: null }, '{count} điểm'],
    ['inserts values literally', 'en', 'common.points', { count: '{count}' }, '{count} points'],
    ['plain decimals', 'en', 'common.points', { count: 12.5 }, '12.5 points'],
    ['booleans', 'en', 'common.points', { count: true }, 'true points'],
    [
      'missing argument among others',
      'en',
      'app.seasonWarning',
      { season: 'S1', days: 3 },
      'Season S1 ends in 3 days{gap}',
    ],
    ['empty text removes it', 'en', 'app.seasonWarning', { season: 'S1', days: 3, gap: '' }, 'Season S1 ends in 3 days'],
  ];
  it.each(cases)('%s', (_name, locale, key, args, expected) => {
    const store = new I18nStore(FIXTURE_TEXTS, api());
    store.locale = locale;
    expect(store.translate(key, args as never)).toBe(expected);
  });

  it('follows a change of language at once', async () => {
    const store = new I18nStore(FIXTURE_TEXTS, api());
    expect(store.translate('common.close')).toBe('Đóng');
    await store.setLocale('en');
    expect(store.translate('common.close')).toBe('Close');
  });
});

describe('load', () => {
  it.each([
    ['en', 'en', 'en-US'],
    ['EN', 'vi', 'vi-VN'],
    ['xx', 'vi', 'vi-VN'],
    ['', 'vi', 'vi-VN'],
    ['zh', 'zh', 'zh-CN'],
  ])('stored %j gives %s', async (stored, locale, intl) => {
    const store = new I18nStore(FIXTURE_TEXTS, api({ language: stored }));
    await store.load();
    expect(store.locale).toBe(locale);
    expect(store.intlLocale).toBe(intl);
    expect(document.documentElement.lang).toBe(locale);
  });

  it('shares one read among concurrent calls and never reads again', async () => {
    const a = api({ language: 'en' });
    const store = new I18nStore(FIXTURE_TEXTS, a);
    expect(store.intlLocale).toBe('vi-VN');
    await Promise.all([store.load(), store.load()]);
    await store.load();
    expect(a.settingsGetAll).toHaveBeenCalledTimes(1);
    expect(store.loaded).toBe(true);
  });

  it('passes a failed read on, keeps Vietnamese and is not repeated', async () => {
    const a = api(new Error('boom'));
    const store = new I18nStore(FIXTURE_TEXTS, a);
    await expect(store.load()).rejects.toThrow('boom');
    expect(store.locale).toBe('vi');
    expect(store.loaded).toBe(true);
    await store.load();
    expect(a.settingsGetAll).toHaveBeenCalledTimes(1);
  });
});

describe('setLocale', () => {
  it('sets lang and the locale tag before the save is answered', async () => {
    let answer!: () => void;
    const a = api();
    a.settingsSet.mockImplementation(() => new Promise((resolve) => (answer = () => resolve(null))));
    const store = new I18nStore(FIXTURE_TEXTS, a);
    const saving = store.setLocale('ja');
    expect(document.documentElement.lang).toBe('ja');
    expect(store.intlLocale).toBe('ja-JP');
    expect(a.settingsSet).toHaveBeenCalledWith('language', 'ja');
    answer();
    await saving;
  });

  it('keeps the new language when the save fails', async () => {
    const a = api();
    a.settingsSet.mockRejectedValue('Ứng dụng đang bị khóa');
    const store = new I18nStore(FIXTURE_TEXTS, a);
    await expect(store.setLocale('en')).rejects.toBe('Ứng dụng đang bị khóa');
    expect(store.locale).toBe('en');
  });
});

it('knows exactly the 11 codes', () => {
  for (const code of ['vi', 'en', 'ja', 'ko', 'zh', 'fr', 'de', 'ru', 'th', 'ms', 'id']) {
    expect(isKnownLanguage(code)).toBe(true);
  }
  for (const text of ['EN', 'pt', '', ' vi', null]) expect(isKnownLanguage(text)).toBe(false);
});

describe('the page store over the real table', () => {
  it('lists the languages in the order of the table columns', async () => {
    const { LanguageOptions, LANGS } = await import('./i18n');
    expect(LanguageOptions.map((l) => l.value)).toEqual([...LANGS]);
  });

  it('looks up through the module-level translate', async () => {
    const { i18n, t } = await import('./i18n');
    expect(t('common.close')).toBe('Đóng');
    expect(t('common.points', { count: 5 })).toBe('5 điểm');
    i18n.locale = 'en';
    expect(t('common.close')).toBe('Close');
    expect(t('common.points', { count: 5 })).toBe('5 points');
    i18n.locale = 'vi';
  });
});

describe('languages fetched on first use', () => {
  const VI = { 'common.close': 'Đóng', 'common.points': '{count} điểm' };
  const LATER: Record<string, Record<string, string>> = {
    en: { 'common.close': 'Close' },
    ja: { 'common.close': '閉じる' },
  };
  function lazyStore(settings: Record<string, string> = {}, fails = new Set<string>()) {
    const loader = vi.fn(async (code: string) => {
      if (fails.has(code)) throw new Error('chunk failed');
      return LATER[code] ?? {};
    });
    const settingsApi = api(settings);
    const store = new I18nStore({}, settingsApi, loader);
    store.addTexts('vi', VI);
    return { store, loader, settingsApi };
  }

  it('the stored language is fetched before load ends, and no other', async () => {
    const { store, loader } = lazyStore({ language: 'ja' });
    await Promise.all([store.load(), store.load()]);
    expect(loader.mock.calls).toEqual([['ja']]);
    expect(store.locale).toBe('ja');
    expect(store.translate('common.close')).toBe('閉じる');
    expect(store.translate('common.points', { count: 2 })).toBe('2 điểm');
  });

  it('Vietnamese at start fetches nothing', async () => {
    const { store, loader } = lazyStore({ language: 'vi' });
    await store.load();
    expect(loader).not.toHaveBeenCalled();
  });

  it('a switch shows the new texts as soon as the locale changes, fetching each language once', async () => {
    const { store, loader, settingsApi } = lazyStore();
    const first = store.setLocale('en');
    const second = store.setLocale('en');
    expect(store.locale).toBe('vi');
    await Promise.all([first, second]);
    expect(store.locale).toBe('en');
    expect(store.translate('common.close')).toBe('Close');
    await store.setLocale('vi');
    const back = store.setLocale('en');
    expect(store.locale).toBe('en'); // held already: synchronous
    await back;
    expect(loader).toHaveBeenCalledTimes(1);
    expect(settingsApi.settingsSet).toHaveBeenLastCalledWith('language', 'en');
  });

  it('a failed fetch still switches, with the Vietnamese fallback, and is tried again next time', async () => {
    const fails = new Set(['ja']);
    const { store, loader } = lazyStore({}, fails);
    await store.setLocale('ja');
    expect(store.locale).toBe('ja');
    expect(store.translate('common.close')).toBe('Đóng');
    fails.clear();
    await store.setLocale('ja');
    expect(store.translate('common.close')).toBe('閉じる');
    expect(loader).toHaveBeenCalledTimes(2);
  });
});
