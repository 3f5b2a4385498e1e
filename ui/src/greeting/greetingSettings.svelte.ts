// The four greeting settings, read once per page; the frame asks whether the
// greeting opens after an unlock, the settings dialog edits them.
import { CommandApi } from '../lib/commands';
import { cutText } from '../shared/format';

export interface WeatherPlace {
  id: number;
  name: string;
  admin1: string;
  country: string;
  countryCode: string;
  latitude: number;
  longitude: number;
  timezone: string;
}

export const ADMIN_NAME_MAX = 80;

const textOr = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);

/** The stored place, or null for an empty, non-JSON or incomplete setting. */
export function parseWeatherLocation(text: string | null | undefined): WeatherPlace | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'number' || typeof v.name !== 'string') return null;
  if (typeof v.latitude !== 'number' || typeof v.longitude !== 'number') return null;
  return {
    id: v.id,
    name: v.name,
    admin1: textOr(v.admin1, ''),
    country: textOr(v.country, ''),
    countryCode: textOr(v.countryCode, ''),
    latitude: v.latitude,
    longitude: v.longitude,
    timezone: textOr(v.timezone, 'auto'),
  };
}

export interface GreetingSettingsApi {
  settingsGetAll(): Promise<Record<string, string>>;
  settingsSet(key: string, value: string): Promise<unknown>;
}

export class GreetingSettingsStore {
  adminName = $state('');
  showGreeting = $state(false);
  showWeather = $state(false);
  weatherLocation: WeatherPlace | null = $state(null);
  loaded = $state(false);
  #loading: Promise<void> | null = null;
  readonly #api: GreetingSettingsApi;

  constructor(api: GreetingSettingsApi = CommandApi) {
    this.#api = api;
  }

  /** Reads the settings once per page; a failed read reaches the caller and is not repeated. */
  load(force = false): Promise<void> {
    if (this.loaded && !force) return Promise.resolve();
    if (this.#loading && !force) return this.#loading;
    const run = async () => {
      try {
        const s = (await this.#api.settingsGetAll()) ?? {};
        this.adminName = (s.projectManagerName ?? '').trim();
        this.showGreeting = s.showManagerGreeting === '1';
        this.showWeather = s.showGreetingWeather === '1';
        this.weatherLocation = parseWeatherLocation(s.weatherLocation);
      } finally {
        this.loaded = true;
        this.#loading = null;
      }
    };
    this.#loading = run();
    return this.#loading;
  }

  async setAdminName(name: string): Promise<void> {
    this.adminName = cutText(name.trim(), ADMIN_NAME_MAX);
    await this.#api.settingsSet('projectManagerName', this.adminName);
  }

  async setShowGreeting(on: boolean): Promise<void> {
    this.showGreeting = on;
    await this.#api.settingsSet('showManagerGreeting', on ? '1' : '0');
  }

  async setShowWeather(on: boolean): Promise<void> {
    this.showWeather = on;
    await this.#api.settingsSet('showGreetingWeather', on ? '1' : '0');
  }

  async setWeatherLocation(place: WeatherPlace): Promise<void> {
    this.weatherLocation = place;
    const { id, name, admin1, country, countryCode, latitude, longitude, timezone } = place;
    const stored = { id, name, admin1, country, countryCode, latitude, longitude, timezone };
    await this.#api.settingsSet('weatherLocation', JSON.stringify(stored));
  }
}

/** The page's one greeting settings store. */
export const greetingSettings = new GreetingSettingsStore();
