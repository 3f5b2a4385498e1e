import { describe, expect, it } from 'vitest';
import { FILES, LANGS, TEXTS, type LangCode } from './table';
import { PLURAL_FORMS, pluralForms } from './index';

const GROUP_SIZES: Record<string, number> = {
  common: 32, nav: 11, category: 18, project: 74, note: 50, markdown: 40, date: 10, settings: 87,
  lock: 7, greeting: 28, weather: 27, rank: 73, trash: 18, time: 1, error: 1, task: 35, font: 3,
  app: 7, pomodoro: 8, git: 4, goals: 13, calendar: 12, quickCapture: 8, window: 2, reminder: 7,
  transfer: 16, print: 4, achievement: 27,
};

const keys = Object.keys(TEXTS);
// a placeholder may stand in more than one plural form of a text: the set of names is what must match
const placeholders = (text: string) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
const withoutPlurals = (text: string) => text.replace(PLURAL_FORMS, '');

describe('text table shape', () => {
  it('lists the languages in column order, Vietnamese first', () => {
    expect([...LANGS]).toEqual(['vi', 'en', 'ja', 'ko', 'zh', 'fr', 'de', 'ru', 'th', 'ms', 'id']);
  });

  // the total follows the groups, so work on two groups touches two separate lines
  const total = Object.values(GROUP_SIZES).reduce((a, b) => a + b, 0);
  it(`has ${total} keys of the form group.name in the ${Object.keys(GROUP_SIZES).length} groups with their sizes`, () => {
    expect(keys).toHaveLength(total);
    for (const key of keys) expect(key).toMatch(/^[A-Za-z0-9_]+\.[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)?$/);
    const sizes: Record<string, number> = {};
    for (const key of keys) {
      const group = key.slice(0, key.indexOf('.'));
      sizes[group] = (sizes[group] ?? 0) + 1;
    }
    expect(sizes).toEqual(GROUP_SIZES);
  });

  it('gives every language file exactly the Vietnamese file\'s keys, in its order', () => {
    const vi = Object.keys(FILES.vi);
    for (const lang of LANGS) expect(Object.keys(FILES[lang]), lang).toEqual(vi);
  });

  it('holds no two keys with the same text in every language', () => {
    // A text used in two places is one key used twice; twin rows drift apart when only one is corrected.
    const first = new Map<string, string>();
    const twins: string[] = [];
    for (const key of keys) {
      const row = JSON.stringify(LANGS.map((lang) => TEXTS[key][lang]));
      const earlier = first.get(row);
      if (earlier) twins.push(`${earlier} = ${key}`);
      else first.set(row, key);
    }
    expect(twins).toEqual([]);
  });

  it('gives every key a non-empty one-line NFC text in exactly the eleven languages', () => {
    const faults: string[] = [];
    for (const key of keys) {
      const row = TEXTS[key];
      if (Object.keys(row).sort().join() !== [...LANGS].sort().join()) faults.push(`${key}: languages`);
      for (const lang of LANGS) {
        const text = row[lang];
        if (typeof text !== 'string' || text.trim() === '') faults.push(`${key}.${lang}: empty`);
        else if (/[\r\n]/.test(text)) faults.push(`${key}.${lang}: line break`);
        else if (text !== text.normalize('NFC')) faults.push(`${key}.${lang}: not NFC`);
      }
    }
    expect(faults).toEqual([]);
  });

  it('keeps the same placeholders in every language of a row and no stray braces', () => {
    const faults: string[] = [];
    for (const key of keys) {
      const expected = placeholders(TEXTS[key].vi);
      for (const lang of LANGS) {
        const text = TEXTS[key][lang];
        if (placeholders(text).join() !== expected.join()) faults.push(`${key}.${lang}: ${text}`);
        if (/[{}]/.test(withoutPlurals(text).replace(/\{\w+\}/g, ''))) faults.push(`${key}.${lang}: stray brace`);
      }
    }
    expect(faults).toEqual([]);
  });

  it('gives plural forms for a placeholder of the row, in every category the language gives a whole count', () => {
    const faults: string[] = [];
    for (const lang of LANGS) {
      const rules = new Intl.PluralRules(lang);
      const known = new Set<string>(rules.resolvedOptions().pluralCategories);
      const needed = new Set(Array.from({ length: 201 }, (_, n) => rules.select(n)));
      for (const key of keys) {
        for (const [, name, list] of TEXTS[key][lang].matchAll(PLURAL_FORMS)) {
          const forms = pluralForms(list);
          const where = `${key}.${lang} {${name}|…}`;
          if (!placeholders(TEXTS[key].vi).includes(name)) faults.push(`${where}: no such placeholder`);
          if (!forms.has('other')) faults.push(`${where}: no other form`);
          for (const category of forms.keys()) if (!known.has(category)) faults.push(`${where}: ${category} unknown here`);
          for (const category of needed) if (!forms.has(category)) faults.push(`${where}: ${category} missing`);
          if (needed.size === 1) faults.push(`${where}: the language has one form`);
        }
      }
    }
    expect(faults).toEqual([]);
  });

  it('names a count by its plural form in the languages whose words change with it', () => {
    // a count followed by a noun in these texts: each differs between one and several
    const counted: [string, string][] = [
      ['common.points', 'count'], ['common.days', 'count'], ['rank.streakLongest', 'count'], ['app.afterDays', 'count'],
      ['rank.seasonStats', 'projects'], ['rank.seasonStats', 'points'], ['greeting.projectsToday', 'count'],
      ['project.noteCount', 'count'], ['task.importSuccess', 'count'],
      ['rank.badgeEnding', 'days'], ['git.dirtyFiles', 'count'], ['common.projectCount', 'count'],
      ['common.noteCount', 'count'], ['common.categoryCount', 'count'], ['common.taskCount', 'count'],
      ['category.deleteDetail', 'count'], ['category.deleteDetailNotes', 'count'],
      ['trash.otherNotes', 'count'], ['trash.otherProjects', 'count'], ['trash.onlyTasks', 'count'], ['trash.tasksToo', 'count'],
    ];
    const faults = (['en', 'de', 'fr'] as const).flatMap((lang) =>
      counted
        .filter(([key, name]) => ![...TEXTS[key][lang].matchAll(PLURAL_FORMS)].some((m) => m[1] === name))
        .map(([key, name]) => `${key}.${lang}: {${name}} has no plural forms`),
    );
    expect(faults).toEqual([]);
  });

  it('translates every language rather than copying the English column', () => {
    // Loanwords (URL, Markdown, Kanban, Bronze...) match English legitimately; a copied column does not.
    for (const lang of LANGS.filter((l) => l !== 'en')) {
      const copies = keys.filter((key) => TEXTS[key][lang] === TEXTS[key].en);
      expect(copies.length, `${lang}: ${copies.slice(0, 10).join(', ')}`).toBeLessThan(keys.length / 20);
    }
  });

  it('starts the rank gap of the season warning with its own separator in every language', () => {
    for (const lang of LANGS) expect(TEXTS['app.pointsToRank'][lang]).toMatch(/^[,、，] ?\S/);
  });

  it('has a row for every value of the keys built from a field', () => {
    const achievements = ['first_project', 'projects_10', 'first_release', 'first_milestone', 'points_500',
      'points_2000', 'streak_7', 'streak_30', 'notes_10', 'notes_100', 'tasks_50', 'journal_7'];
    const families: [string, string[]][] = [
      ['project.status.', ['idea', 'planning', 'active', 'paused', 'released', 'dropped']],
      ['project.priority.', ['high', 'medium', 'low']],
      ['rank.tier.', ['0', '1', '2', '3', '4', '5', '6', '7']],
      ['task.column.', ['todo', 'doing', 'done']],
      ['task.recurrence.', ['daily', 'weekly', 'biweekly', 'monthly']],
      ['calendar.kind.', ['project', 'task', 'note']],
      ['calendar.', ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun']],
      ['goals.', ['week', 'month']],
      ['transfer.import.', ['zip', 'trello', 'notion']],
      ['achievement.', achievements.flatMap((id) => [`${id}.name`, `${id}.desc`])],
    ];
    const missing = families.flatMap(([prefix, values]) =>
      values.map((v) => prefix + v).filter((key) => !(key in TEXTS)));
    expect(missing).toEqual([]);
  });
});

describe('one word for one thing', () => {
  it('calls a task "công việc" in every Vietnamese text, never "tác vụ"', () => {
    expect(keys.filter((key) => TEXTS[key].vi.includes('tác vụ'))).toEqual([]);
  });
});

describe('fixed texts', () => {
  const cases: [string, Partial<Record<LangCode, string>>][] = [
    ['error.ui', { vi: 'Lỗi giao diện', en: 'Interface error' }],
    ['common.close', { vi: 'Đóng', en: 'Close' }],
    ['common.points', { vi: '{count} điểm', en: '{count} {count|one:point|other:points}' }],
    ['project.overdueShort', { vi: 'trễ {count}n', en: '{count}d overdue' }],
    ['app.pointsToRank', { vi: ', còn {count} điểm để lên {rank}', en: ', {count} {count|one:point|other:points} to {rank}' }],
    ['app.seasonWarning', {
      vi: 'Mùa giải {season} kết thúc {when} ({date}). Hiện tại: {rank} · {points} điểm{gap}. Hết mùa, thứ hạng về {resetRank}.',
      en: 'Season {season} ends {when} ({date}). Current: {rank} · {points} {points|one:point|other:points}{gap}. At season end, rank resets to {resetRank}.',
    }],
    ['category.deleteSuccess', { vi: 'Đã xóa category “{name}”', en: 'Deleted category “{name}”' }],
    ['project.repoPlaceholder', { vi: 'URL hoặc đường dẫn local C:\\dev\\repo', en: 'URL or local path C:\\dev\\repo' }],
    ['weather.hourlyAria', { vi: 'Dự báo thời tiết theo giờ hôm nay', en: 'Today’s hourly forecast' }],
    ['achievement.points_2000.desc', { vi: 'Tích lũy 2.000 điểm.', en: 'Earn 2,000 points.' }],
    ['calendar.sun', { vi: 'CN', en: 'Sun' }],
    // an action, not the state it leads to
    ['project.complete', { vi: 'Hoàn thành', en: 'Mark complete' }],
  ];
  it.each(cases)('%s', (key, texts) => {
    for (const [lang, text] of Object.entries(texts)) expect(TEXTS[key]?.[lang as LangCode]).toBe(text);
  });

  it('names the eight rank tiers in all eleven languages', () => {
    const tiers: string[][] = [
      ['Đồng', 'Bronze', 'ブロンズ', '브론즈', '青铜', 'Bronze', 'Bronze', 'Бронза', 'ทองแดง', 'Gangsa', 'Perunggu'],
      ['Bạc', 'Silver', 'シルバー', '실버', '白银', 'Argent', 'Silber', 'Серебро', 'เงิน', 'Perak', 'Perak'],
      ['Vàng', 'Gold', 'ゴールド', '골드', '黄金', 'Or', 'Gold', 'Золото', 'ทอง', 'Emas', 'Emas'],
      ['Bạch Kim', 'Platinum', 'プラチナ', '플래티넘', '铂金', 'Platine', 'Platin', 'Платина', 'แพลทินัม', 'Platinum', 'Platina'],
      ['Kim Cương', 'Diamond', 'ダイヤモンド', '다이아몬드', '钻石', 'Diamant', 'Diamant', 'Алмаз', 'ไดมอนด์', 'Berlian', 'Berlian'],
      ['Cao Thủ', 'Master', 'マスター', '마스터', '大师', 'Maître', 'Meister', 'Мастер', 'มาสเตอร์', 'Master', 'Master'],
      ['Chiến Thần', 'War God', '戦神', '전쟁의 신', '战神', 'Dieu guerrier', 'Kriegsgott', 'Бог войны', 'เทพสงคราม', 'Dewa Perang', 'Dewa Perang'],
      ['Chúa Tể', 'Overlord', '覇王', '군주', '霸主', 'Souverain', 'Herrscher', 'Владыка', 'จ้าวแห่งสงคราม', 'Penguasa', 'Penguasa'],
    ];
    tiers.forEach((names, tier) => {
      const row = TEXTS[`rank.tier.${tier}`];
      expect(LANGS.map((lang) => row[lang])).toEqual(names);
    });
  });
});
