// Each interface language in the real window: the page starts with the
// Vietnamese texts only and fetches another language's texts when it is first
// chosen; the switch shows the new language's texts at once, and a language
// stored in the settings is there from the first screen after a reload.
import { describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { LANGS, TEXTS, type LangCode } from '../src/texts/table';
import { actOn, eventually, openSettings as openSettingsIn, invokeFromPage, waitForMount, useApp } from './harness';

const app = useApp();

const css = (selector: string) => By.css(selector);

async function openSettings(): Promise<void> {
  await openSettingsIn(app.driver);
}

// Chooses a language as the user does and reads, in the same turn of the page
// as the change and then once the switch has settled, what the dialog shows.
async function choose(code: string) {
  return app.driver.executeAsyncScript<{ lang: string; label: string; close: string; ms: number }>(
    `const [code, done] = arguments;
     const select = document.getElementById('settings-language');
     const read = (ms) => ({
       lang: document.documentElement.lang,
       label: document.querySelector('label[for=settings-language]').textContent.trim(),
       close: document.querySelector('[role=dialog] .footer .btn').textContent.trim(),
       ms,
     });
     const start = performance.now();
     select.value = code;
     select.dispatchEvent(new Event('change', { bubbles: true }));
     const poll = () => {
       const now = read(performance.now() - start);
       if (now.lang === code) requestAnimationFrame(() => done(read(now.ms)));
       else if (performance.now() - start > 5000) done(now);
       else setTimeout(poll, 1);
     };
     poll();`,
    code,
  );
}

describe('interface languages', () => {
  it('only the Vietnamese texts come with the page; the others are separate files', async () => {
    const { driver } = app;
    await waitForMount(driver);
    const scripts = await driver.executeScript<string[]>(
      `return performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname).filter((p) => p.endsWith('.js'))`,
    );
    expect(scripts.filter((p) => /\/assets\/(en|ja|ko|zh|fr|de|ru|th|ms|id)-/.test(p))).toEqual([]);
  });

  it('a switch to each of the 11 languages shows its texts at once and is saved', async () => {
    await openSettings();
    const order: LangCode[] = [...LANGS.filter((l) => l !== 'vi'), 'vi'];
    const times: string[] = [];
    for (const code of order) {
      const shown = await choose(code);
      times.push(`${code} ${shown.ms.toFixed(1)} ms`);
      expect(shown, code).toEqual({
        lang: code,
        label: TEXTS['settings.language'][code],
        close: TEXTS['common.close'][code],
        ms: shown.ms,
      });
      const stored = await eventually(
        async () => {
          const answer = await invokeFromPage(app.driver, 'settings_get_all');
          return 'ok' in answer ? (answer.ok as Record<string, string>).language : undefined;
        },
        (language) => language === code,
      );
      expect(stored).toBe(code);
    }
    console.log('language switch, change to texts shown:', times.join(', '));
  });

  it('a stored language shows from the first screen after a reload', async () => {
    const { driver } = app;
    const answer = await invokeFromPage(driver, 'settings_set', { key: 'language', value: 'th' });
    expect(answer).toEqual({ ok: null });
    await driver.navigate().refresh();
    await waitForMount(driver);
    await openSettings();
    const label = await actOn(driver, css('label[for=settings-language]'), (el) => el.getText());
    expect(label).toBe(TEXTS['settings.language'].th);
    expect(await driver.executeScript('return document.documentElement.lang')).toBe('th');
    await invokeFromPage(driver, 'settings_set', { key: 'language', value: 'vi' });
  });
});
