// The greeting popup over mocked commands and a mocked weather client.
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

type Fn = (...args: unknown[]) => Promise<unknown>;

const backend = vi.hoisted(() => ({
  projectsPage: null as unknown as Mock<Fn>,
  forecast: null as unknown as Mock<Fn>,
  rankStatus: null as unknown as Mock<Fn>,
}));

vi.mock('../lib/ipc', () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  setZoom: vi.fn(async () => null),
  openUrl: vi.fn(async () => undefined),
}));

vi.mock('../lib/commands', () => ({
  CommandApi: {
    projectsPage: (...args: unknown[]) => backend.projectsPage(...args),
    rankStatus: () => backend.rankStatus(),
    settingsGetAll: async () => ({}),
    settingsSet: async () => null,
  },
}));

vi.mock('./weather', async (original) => {
  const real = await original<typeof import('./weather')>();
  return { ...real, fetchWeatherForecast: (...args: unknown[]) => backend.forecast(...args) };
});

import { openUrl } from '../lib/ipc';
import { SILVER_2_RANK as RANK } from '../shared/rank.fixtures';
import { rankStore } from '../shared/rankStore.svelte';
import { greetingSettings } from './greetingSettings.svelte';
import { i18n } from '../shared/i18n';
import type { WeatherForecast } from './weather';
import GreetingPopup from './GreetingPopup.svelte';
import { settle } from '../shared/testControls';
import { text } from '../shared/testDom';

const PLACE = {
  id: 1,
  name: 'Hanoi',
  admin1: 'Hanoi',
  country: 'Vietnam',
  countryCode: 'VN',
  latitude: 21.02,
  longitude: 105.84,
  timezone: 'Asia/Bangkok',
};

const FORECAST: WeatherForecast = {
  current: {
    temperature: 21.6,
    apparentTemperature: 20.4,
    humidity: 81,
    weatherCode: 3,
    windSpeed: 7.6,
    isDay: true,
    observedAt: '2025-03-10T22:15',
    description: 'Overcast',
  },
  hourlyToday: [
    { time: '2025-03-10T22:00', temperature: 21, precipitationProbability: 30, weatherCode: 3, description: 'Overcast' },
    { time: '2025-03-10T23:00', temperature: 20, precipitationProbability: 40, weatherCode: 61, description: 'Rain' },
  ],
  dailyNext7: Array.from({ length: 7 }, (_, i) => ({
    date: `2025-03-${11 + i}`,
    maxTemperature: 25,
    minTemperature: 18,
    precipitationProbability: 10,
    weatherCode: 0,
    description: 'Clear sky',
  })),
};

let app: ReturnType<typeof mount> | null = null;
let target: HTMLElement;
let onclose: Mock<() => void>;

function open() {
  onclose = vi.fn<() => void>();
  app = mount(GreetingPopup, { target, props: { onclose } });
  flushSync();
}


beforeEach(() => {
  i18n.locale = 'en';
  target = document.createElement('div');
  document.body.appendChild(target);
  backend.projectsPage = vi.fn(async () => ({ items: [], total: 3 }));
  backend.forecast = vi.fn(async () => FORECAST);
  backend.rankStatus = vi.fn(async () => Promise.reject('Ứng dụng đang bị khóa'));
  rankStore.info = null;
  greetingSettings.loaded = true;
  greetingSettings.adminName = 'Linh';
  greetingSettings.showGreeting = true;
  greetingSettings.showWeather = false;
  greetingSettings.weatherLocation = null;
  localStorage.clear();
});

afterEach(async () => {
  if (app) await unmount(app);
  app = null;
  target.remove();
  vi.useRealTimers();
});

describe('greeting popup', () => {
  it('greets by name, asks the incomplete projects count, and keeps the loading rank line without a rank', async () => {
    open();
    expect(text('[data-heading]')).toMatch(/^Good (morning|afternoon|evening), Linh$/);
    expect(text('[data-count]')).toBe('\u2014');
    expect(text('[data-count-note]')).toBe('Loading data...');
    await settle();
    expect(backend.projectsPage).toHaveBeenCalledWith({ incompleteOnly: true }, 0, 1);
    expect(backend.rankStatus).toHaveBeenCalledTimes(1);
    expect(text('[data-card=rank]')).toContain('Loading rank...');
    expect(text('[data-count]')).toBe('3');
    expect(text('[data-count-note]')).toBe('3 projects to continue today');
    expect(backend.forecast).not.toHaveBeenCalled();
    expect(document.querySelector('[data-card=weather]')).toBeNull();
    expect(document.querySelector('[data-weather-credit]')).toBeNull();
  });

  it('greets the default manager when the name is empty', () => {
    greetingSettings.adminName = '';
    open();
    expect(text('[data-heading]')).toMatch(/, Manager$/);
  });

  it.each([
    ['a count of 0', async () => ({ items: [], total: 0 })],
    ['a failed count', async () => Promise.reject('database busy')],
  ])('shows 0 and no active projects for %s', async (_name, answer) => {
    backend.projectsPage = vi.fn<Fn>(answer);
    open();
    await settle();
    expect(text('[data-count]')).toBe('0');
    expect(text('[data-count-note]')).toBe('No active projects');
  });

  it('shows the rank with the points to the next step, or the top rank', async () => {
    rankStore.info = RANK;
    open();
    await settle();
    expect(backend.rankStatus).not.toHaveBeenCalled();
    expect(text('[data-card=rank]')).toContain('Silver 2');
    expect(text('[data-card=rank]')).toContain('140 points this season');
    expect(text('[data-rank-next]')).toBe('40 points to Silver 3');
    await unmount(app!);
    rankStore.info = { ...RANK, nextLabel: null, pointsToNext: null };
    open();
    expect(text('[data-rank-next]')).toBe('Top rank reached');
  });

  it('shows the forecast of the chosen place', async () => {
    greetingSettings.showWeather = true;
    greetingSettings.weatherLocation = PLACE;
    open();
    expect(text('[data-card=weather]')).toContain('Loading weather forecast...');
    await settle();
    expect(backend.forecast).toHaveBeenCalledWith(PLACE);
    const card = text('[data-card=weather]')!;
    expect(card).toContain('22°C Overcast');
    expect(card).toContain('Hanoi, Vietnam');
    expect(card).toContain('Feels 20°C · Humidity 81% · Wind 8 km/h');
    const hours = [...document.querySelectorAll('[aria-label="Today’s hourly forecast"] time')].map((t) => t.textContent);
    expect(hours).toEqual(['22:00', '23:00']);
    expect(document.querySelectorAll('[aria-label="Forecast for the next seven days"] [role=listitem]')).toHaveLength(7);
    expect(card).toContain('40% rain');
    document.querySelector<HTMLButtonElement>('[data-weather-credit]')!.click();
    expect(openUrl).toHaveBeenCalledWith('https://open-meteo.com/');
  });

  it.each([
    ['no place', null, 'No weather location selected in Settings.'],
    ['a failed forecast', PLACE, 'Weather forecast is unavailable right now.'],
  ])('with weather on and %s says so', async (_name, place, message) => {
    greetingSettings.showWeather = true;
    greetingSettings.weatherLocation = place;
    backend.forecast = vi.fn(async () => Promise.reject(new Error('Weather request timed out')));
    open();
    await settle();
    expect(text('[data-weather-message]')).toBe(message);
    expect(backend.forecast).toHaveBeenCalledTimes(place ? 1 : 0);
  });

  it('shows a quote that differs from the one shown last time', () => {
    open();
    const first = text('[data-quote] blockquote');
    expect(first).toMatch(/^\u201C.+\u201D$/);
    void unmount(app!);
    open();
    expect(text('[data-quote] blockquote')).not.toBe(first);
    expect(localStorage.getItem('orvane:last-greeting-quote-index')).toMatch(/^\d+$/);
  });

  it('drops the answers that arrive after it closed', async () => {
    let release!: (value: unknown) => void;
    backend.projectsPage = vi.fn<Fn>(() => new Promise((resolve) => (release = resolve)));
    open();
    await settle();
    await unmount(app!);
    app = null;
    release({ items: [], total: 9 });
    await settle();
    expect(document.querySelector('[data-count]')).toBeNull();
  });

  it('closes from the start button', () => {
    open();
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Start working')!;
    expect(button.hasAttribute('data-modal-autofocus')).toBe(true);
    button.click();
    expect(onclose).toHaveBeenCalledTimes(1);
  });
});
