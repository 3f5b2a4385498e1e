// The greeting section of the settings dialog over a mocked command layer,
// shell and weather client: the name and the switches save their key at once,
// the weather place is searched, saved and previewed.
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

type Fn = (...args: any[]) => Promise<any>;

const h = vi.hoisted(() => {
  const api: Record<string, Mock<Fn>> = {};
  return {
    api,
    sets: [] as [string, string][],
    openUrl: null as unknown as Mock<Fn>,
    searchPlaces: null as unknown as Mock<Fn>,
    fetchCurrentWeather: null as unknown as Mock<Fn>,
  };
});

vi.mock('../lib/commands', async () => ({
  CommandApi: (await import('../shared/testCommandApi')).commandApiProxy(() => h.api),
}));

vi.mock('../lib/ipc', () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  setZoom: vi.fn(async () => undefined),
  openUrl: (...a: unknown[]) => h.openUrl(...a),
}));

vi.mock('./weather', async (original) => {
  const real = await original<typeof import('./weather')>();
  return {
    ...real,
    searchPlaces: (...a: unknown[]) => h.searchPlaces(...a),
    fetchCurrentWeather: (...a: unknown[]) => h.fetchCurrentWeather(...a),
  };
});

import { change, settle } from '../shared/testControls';
import { i18n } from '../shared/i18n';
import { toasts } from '../shared/toasts.svelte';
import GreetingSection from './GreetingSection.svelte';
import { greetingSettings } from './greetingSettings.svelte';
import { q, text } from '../shared/testDom';

const PLACE = {
  id: 7,
  name: 'Da Nang',
  admin1: 'Da Nang',
  country: 'Vietnam',
  countryCode: 'VN',
  latitude: 16.07,
  longitude: 108.22,
  timezone: 'Asia/Ho_Chi_Minh',
};

const CURRENT = {
  temperature: 27.6,
  apparentTemperature: 30.2,
  humidity: 70,
  weatherCode: 2,
  windSpeed: 9,
  isDay: true,
  observedAt: '2025-03-10T10:00',
  description: 'Partly cloudy',
};

let app: ReturnType<typeof mount> | null = null;
let target: HTMLElement;
let onpreviewgreeting: Mock<() => void>;


async function open() {
  app = mount(GreetingSection, { target, props: { onpreviewgreeting } });
  flushSync();
  await settle();
}

function click(selector: string) {
  const el = q<HTMLElement>(selector);
  if (!el) throw new Error(`no ${selector}`);
  el.click();
  flushSync();
}

beforeEach(() => {
  i18n.locale = 'en';
  target = document.createElement('div');
  document.body.appendChild(target);
  toasts.items.splice(0);
  h.sets = [];
  for (const key of Object.keys(h.api)) delete h.api[key];
  Object.assign(h.api, {
    settingsSet: vi.fn(async (key: string, value: string) => {
      h.sets.push([key, value]);
      return null;
    }),
  });
  h.openUrl = vi.fn(async () => undefined);
  h.searchPlaces = vi.fn(async () => [PLACE]);
  h.fetchCurrentWeather = vi.fn(async () => CURRENT);
  greetingSettings.loaded = true;
  greetingSettings.adminName = '';
  greetingSettings.showGreeting = false;
  greetingSettings.showWeather = false;
  greetingSettings.weatherLocation = null;
  onpreviewgreeting = vi.fn();
});

afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  target.remove();
});

describe('each control saves its key on change', () => {
  const cases: [string, () => void, string, string][] = [
    ['manager name', () => change(q('#settings-manager'), '  Linh  '), 'projectManagerName', 'Linh'],
    ['greeting popup', () => click('[data-control=show-greeting]'), 'showManagerGreeting', '1'],
    ['weather', () => click('[data-control=show-weather]'), 'showGreetingWeather', '1'],
  ];
  it.each(cases)('%s', async (_name, act, key, value) => {
    await open();
    act();
    await settle();
    expect(h.sets).toEqual([[key, value]]);
  });

  it('names each switch by its row\'s title, not by the state shown beside it', async () => {
    await open();
    for (const control of ['show-greeting', 'show-weather']) {
      const input = q<HTMLInputElement>(`[data-control=${control}]`)!;
      const title = input.closest('.settings-row')!.querySelector('.settings-label')!;
      expect(input.getAttribute('aria-labelledby'), control).toBe(title.id);
      expect(document.getElementById(title.id)?.textContent?.trim(), control).not.toMatch(/^(On|Off)$/);
    }
  });

  it('the preview button asks the app for the greeting', async () => {
    await open();
    click('[data-action=preview-greeting]');
    expect(onpreviewgreeting).toHaveBeenCalledTimes(1);
  });
});

describe('weather place', () => {
  it('asks for 2 characters before searching', async () => {
    greetingSettings.showWeather = true;
    await open();
    change(q('[data-control=place-query]'), ' d ', 'input');
    q<HTMLFormElement>('.place-form')!.requestSubmit();
    await settle();
    expect(h.searchPlaces).not.toHaveBeenCalled();
    expect(text('[data-weather-message]')).toBe('Enter at least 2 characters to search.');
  });

  it('saves the chosen place and shows its current weather', async () => {
    greetingSettings.showWeather = true;
    await open();
    change(q('[data-control=place-query]'), 'da nang', 'input');
    q<HTMLFormElement>('.place-form')!.requestSubmit();
    await settle();
    expect(h.searchPlaces).toHaveBeenCalledWith('da nang');
    click('[data-place-results] button');
    await settle();
    expect(h.sets).toEqual([['weatherLocation', JSON.stringify(PLACE)]]);
    expect(q<HTMLInputElement>('[data-control=place-query]')!.value).toBe('Da Nang, Vietnam');
    expect(h.fetchCurrentWeather).toHaveBeenCalledWith(PLACE);
    expect(text('[data-weather-preview]')).toBe('Da Nang, Vietnam Partly cloudy · 28°C · Feels like 30°C');
  });

  it('shows the failure text of a search, and a stored place is previewed at opening', async () => {
    greetingSettings.showWeather = true;
    greetingSettings.weatherLocation = PLACE;
    h.searchPlaces = vi.fn(async () => Promise.reject(new Error('Weather request timed out')));
    await open();
    expect(q<HTMLInputElement>('[data-control=place-query]')!.value).toBe('Da Nang, Vietnam');
    expect(q('[data-weather-preview]')).not.toBeNull();
    q<HTMLFormElement>('.place-form')!.requestSubmit();
    await settle();
    expect(text('[data-weather-message]')).toBe('Weather request timed out');
  });

  it('fetches nothing for a stored place while the weather is off, and previews it once switched on', async () => {
    greetingSettings.weatherLocation = PLACE;
    await open();
    expect(h.fetchCurrentWeather).not.toHaveBeenCalled();
    expect(h.searchPlaces).not.toHaveBeenCalled();
    expect(q('[data-weather-preview]')).toBeNull();
    click('[data-control=show-weather]');
    await settle();
    expect(h.fetchCurrentWeather).toHaveBeenCalledTimes(1);
    expect(h.fetchCurrentWeather).toHaveBeenCalledWith(PLACE);
    expect(text('[data-weather-preview]')).toBe('Da Nang, Vietnam Partly cloudy · 28°C · Feels like 30°C');
  });

  it('opens the forecast service from the credit button', async () => {
    await open();
    click('[data-action=weather-credit]');
    expect(h.openUrl).toHaveBeenCalledWith('https://open-meteo.com/');
  });
});
