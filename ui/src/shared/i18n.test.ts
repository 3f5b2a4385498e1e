import { describe, expect, it, vi } from 'vitest';
import { I18nStore, fillPlaceholders, isKnownLanguage, type I18nSettingsApi, type LanguageCode } from './i18n.svelte';
import { TEXTS } from '../texts/table';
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

describe('plural forms', () => {
  const forms = '{count} {count|one:Tag|other:Tage} in Folge';
  it.each([
    ['one', 'de-DE', { count: 1 }, '1 Tag in Folge'],
    ['other', 'de-DE', { count: 2 }, '2 Tage in Folge'],
    ['zero is plural in German', 'de-DE', { count: 0 }, '0 Tage in Folge'],
    ['a signed text counts as its number', 'de-DE', { count: '+1' }, '+1 Tag in Folge'],
    ['what is no number takes other', 'de-DE', { count: 'viele' }, 'viele Tage in Folge'],
    ['a missing argument takes other', 'de-DE', {}, '{count} Tage in Folge'],
    ['a language with one form takes other', 'ja-JP', { count: 1 }, '1 Tage in Folge'],
  ] as const)('%s', (_name, locale, args, expected) => {
    expect(fillPlaceholders(forms, args, locale)).toBe(expected);
  });

  it('picks each count of a text by its own argument, and fills placeholders inside a form', () => {
    const text = '{a} {a|one:Projekt|other:Projekte}, {b|one:die eine|other:alle {b}} {b|one:Aufgabe|other:Aufgaben}';
    expect(fillPlaceholders(text, { a: 1, b: 3 }, 'de-DE')).toBe('1 Projekt, alle 3 Aufgaben');
    expect(fillPlaceholders(text, { a: 2, b: 1 }, 'de-DE')).toBe('2 Projekte, die eine Aufgabe');
  });

  it('takes the few and many forms of Russian', () => {
    const text = '{n} {n|one:очко|few:очка|many:очков|other:очка}';
    expect([1, 2, 5, 11, 21, 22, 25, 1.5].map((n) => fillPlaceholders(text, { n }, 'ru-RU'))).toEqual([
      '1 очко', '2 очка', '5 очков', '11 очков', '21 очко', '22 очка', '25 очков', '1.5 очка',
    ]);
  });

  // the texts a user reads with a count of one, and with more, in the languages whose words change
  const shown: [LanguageCode, string, Record<string, number>, string][] = [
    ['de', 'rank.streakCurrent', { count: 1 }, '1 Tag in Folge'],
    ['de', 'rank.streakCurrent', { count: 4 }, '4 Tage in Folge'],
    ['fr', 'rank.streakCurrent', { count: 1 }, 'Série de 1 jour'],
    ['fr', 'rank.streakCurrent', { count: 0 }, 'Série de 0 jour'],
    ['fr', 'rank.streakCurrent', { count: 2 }, 'Série de 2 jours'],
    ['en', 'rank.streakLongest', { count: 1 }, 'Record 1 day'],
    ['en', 'common.points', { count: 1 }, '1 point'],
    ['en', 'app.afterDays', { count: 1 }, 'in 1 day'],
    ['de', 'app.afterDays', { count: 1 }, 'in 1 Tag'],
    ['de', 'app.afterDays', { count: 3 }, 'in 3 Tagen'],
    ['en', 'common.projectCount', { count: 1 }, '1 project'],
    ['fr', 'common.noteCount', { count: 3 }, '3 notes'],
    ['fr', 'common.categoryCount', { count: 1 }, '1 catégorie'],
    ['en', 'common.taskCount', { count: 2 }, '2 tasks'],
    ['ru', 'rank.promotionSummary', { points: 21 }, 'Сезон {season} · всего 21 очко'],
    ['vi', 'rank.streakCurrent', { count: 1 }, 'Chuỗi 1 ngày liên tiếp'],
  ];
  it.each(shown)('%s %s %j', (lang, key, args, expected) => {
    const store = new I18nStore(TEXTS, api());
    store.locale = lang;
    expect(store.translate(key, args)).toBe(expected);
  });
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

describe('words that follow a count, in each plural category of the language', () => {
  // one count per category the language gives a whole number (fr: 0 and 1 are "one"; ru: 1 and 21 "one", 3 "few", 5 "many")
  const cases: [string, LanguageCode, number, string][] = [
    ['project.remainingShort', 'fr', 0, '0 j restant'],
    ['project.remainingShort', 'fr', 1, '1 j restant'],
    ['project.remainingShort', 'fr', 2, '2 j restants'],
    ['rank.daysShort', 'fr', 1, '1 j restant'],
    ['rank.daysShort', 'fr', 12, '12 j restants'],
    ['project.remainingShort', 'ru', 1, 'остался 1 дн.'],
    ['project.remainingShort', 'ru', 21, 'остался 21 дн.'],
    ['project.remainingShort', 'ru', 3, 'осталось 3 дн.'],
    ['project.remainingShort', 'ru', 5, 'осталось 5 дн.'],
    ['project.dueRemaining', 'ru', 1, '1.6 · остался 1 дн.'],
    ['project.dueRemaining', 'ru', 11, '1.6 · осталось 11 дн.'],
    ['project.remainingShort', 'en', 1, '1d left'],
    ['project.remainingShort', 'de', 1, 'noch 1 T'],
    ['common.taskCount', 'ru', 2, '2 задачи'],
    ['common.taskCount', 'de', 1, '1 Aufgabe'],
    ['common.projectCount', 'fr', 2, '2 projets'],
    ['common.categoryCount', 'en', 1, '1 category'],
    ['common.noteCount', 'ru', 5, '5 заметок'],
  ];
  it.each(cases)('%s in %s with %d', (key, lang, count, want) => {
    expect(fillPlaceholders(TEXTS[key][lang] ?? '', { count, date: '1.6' }, lang)).toBe(want);
  });

  it('leaves no participle or adjective after a count without its plural forms in French', () => {
    // "restants", "importées": a word ending in -s/-es after {count} agrees with it and needs the one form too
    const misses = Object.keys(TEXTS).filter((key) => /\{count\}[^{]*\b\w+(ant|ée|é)s\b/.test(TEXTS[key].fr ?? ''));
    expect(misses).toEqual([]);
  });
});
