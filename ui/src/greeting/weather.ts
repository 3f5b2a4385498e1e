// Weather straight from Open-Meteo's public services, asked by the page itself
// (no key, no back end). The two origins must stay those that the page's
// content security policy allows. Nothing is cached and nothing is retried.
import type { WeatherPlace } from './greetingSettings.svelte';
import { i18n, translate } from '../shared/i18n';

export type { WeatherPlace } from './greetingSettings.svelte';

export const GEOCODING_URL = 'https://geocoding-api.open-meteo.com/v1/search';
export const FORECAST_URL = 'https://api.open-meteo.com/v1/forecast';
/** The forecast service's public home page, opened by the credit links. */
export const WEATHER_HOME_URL = 'https://open-meteo.com/';

export const WEATHER_TIMEOUT_MS = 8000;
export const MIN_SEARCH_LENGTH = 2;
const SEARCH_COUNT = '6';
const DAILY_COUNT = 7;

const CURRENT_FIELDS = 'temperature_2m,apparent_temperature,relative_humidity_2m,weather_code,wind_speed_10m,is_day';
const HOURLY_FIELDS = 'temperature_2m,precipitation_probability,weather_code';
const DAILY_FIELDS = 'weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max';

export interface CurrentWeather {
  temperature: number;
  apparentTemperature: number;
  humidity: number;
  weatherCode: number;
  windSpeed: number;
  isDay: boolean;
  /** The place's local time as the service writes it, YYYY-MM-DDTHH:MM. */
  observedAt: string;
  description: string;
}

export interface HourlyWeather {
  time: string;
  temperature: number;
  precipitationProbability: number;
  weatherCode: number;
  description: string;
}

export interface DailyWeather {
  date: string;
  maxTemperature: number;
  minTemperature: number;
  precipitationProbability: number;
  weatherCode: number;
  description: string;
}

export interface WeatherForecast {
  current: CurrentWeather;
  hourlyToday: HourlyWeather[];
  dailyNext7: DailyWeather[];
}

type Json = Record<string, unknown>;

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const textOr = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback);
const asObject = (value: unknown): Json | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Json) : null;
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function weatherError(key: string): Error {
  return new Error(translate(key));
}

/** GETs a JSON body within the time-out; fails with the translated timeout or connection text. */
export async function fetchWeatherJson(url: string): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), WEATHER_TIMEOUT_MS);
  try {
    const response = await fetch(url, { method: 'GET', headers: { Accept: 'application/json' }, signal: controller.signal });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return await response.json();
  } catch {
    throw weatherError(controller.signal.aborted ? 'weather.timeout' : 'weather.connection');
  } finally {
    clearTimeout(timer);
  }
}

function withQuery(base: string, params: [string, string][]): string {
  return `${base}?${new URLSearchParams(params).toString()}`;
}

function toPlace(entry: unknown): WeatherPlace | null {
  const e = asObject(entry);
  if (!e) return null;
  if (!isFiniteNumber(e.id)) return null;
  if (typeof e.name !== 'string' || e.name === '') return null;
  if (!isFiniteNumber(e.latitude) || !isFiniteNumber(e.longitude)) return null;
  return {
    id: e.id,
    name: e.name,
    admin1: textOr(e.admin1, ''),
    country: textOr(e.country, ''),
    countryCode: textOr(e.country_code, ''),
    latitude: e.latitude,
    longitude: e.longitude,
    timezone: textOr(e.timezone, 'auto'),
  };
}

/** Candidate places for a name or postal code; fewer than 2 characters asks nothing. */
export async function searchPlaces(text: string): Promise<WeatherPlace[]> {
  const name = text.trim();
  if (name.length < MIN_SEARCH_LENGTH) return [];
  const url = withQuery(GEOCODING_URL, [
    ['name', name],
    ['count', SEARCH_COUNT],
    ['language', i18n.locale],
    ['format', 'json'],
  ]);
  const body = asObject(await fetchWeatherJson(url));
  const places: WeatherPlace[] = [];
  for (const entry of asList(body?.results)) {
    const place = toPlace(entry);
    if (place) places.push(place);
  }
  return places;
}

function forecastUrl(place: WeatherPlace, full: boolean): string {
  const params: [string, string][] = [
    ['latitude', String(place.latitude)],
    ['longitude', String(place.longitude)],
    ['timezone', 'auto'],
    ['current', CURRENT_FIELDS],
  ];
  if (full) params.push(['hourly', HOURLY_FIELDS], ['daily', DAILY_FIELDS]);
  params.push(['forecast_days', full ? '8' : '1']);
  return withQuery(FORECAST_URL, params);
}

function readCurrent(body: Json | null): CurrentWeather {
  const c = asObject(body?.current);
  if (!c || !isFiniteNumber(c.temperature_2m) || !isFiniteNumber(c.weather_code)) {
    throw weatherError('weather.incomplete');
  }
  const temperature = c.temperature_2m;
  const weatherCode = c.weather_code;
  return {
    temperature,
    apparentTemperature: isFiniteNumber(c.apparent_temperature) ? c.apparent_temperature : temperature,
    humidity: isFiniteNumber(c.relative_humidity_2m) ? c.relative_humidity_2m : 0,
    weatherCode,
    windSpeed: isFiniteNumber(c.wind_speed_10m) ? c.wind_speed_10m : 0,
    isDay: c.is_day === 1,
    observedAt: textOr(c.time, ''),
    description: weatherDescription(weatherCode),
  };
}

/** A chance of rain as a whole percentage; anything unusable counts as 0. */
export function precipitationPercent(value: unknown): number {
  if (!isFiniteNumber(value)) return 0;
  return Math.min(100, Math.max(0, Math.round(value)));
}

/** The weather of a place now. */
export async function fetchCurrentWeather(place: WeatherPlace): Promise<CurrentWeather> {
  return readCurrent(asObject(await fetchWeatherJson(forecastUrl(place, false))));
}

/** Now, the rest of the place's local day by hour, and the next seven days. */
export async function fetchWeatherForecast(place: WeatherPlace): Promise<WeatherForecast> {
  const body = asObject(await fetchWeatherJson(forecastUrl(place, true)));
  const current = readCurrent(body);
  const today = current.observedAt.slice(0, 10);
  const currentHour = `${current.observedAt.slice(0, 13)}:00`;

  const hourly = asObject(body?.hourly);
  const hTimes = asList(hourly?.time);
  const hTemps = asList(hourly?.temperature_2m);
  const hRain = asList(hourly?.precipitation_probability);
  const hCodes = asList(hourly?.weather_code);
  const hourlyToday: HourlyWeather[] = [];
  hTimes.forEach((time, i) => {
    const temperature = hTemps[i];
    const code = hCodes[i];
    if (typeof time !== 'string' || !time.startsWith(today) || time < currentHour) return;
    if (!isFiniteNumber(temperature) || !isFiniteNumber(code)) return;
    hourlyToday.push({
      time,
      temperature,
      precipitationProbability: precipitationPercent(hRain[i]),
      weatherCode: code,
      description: weatherDescription(code),
    });
  });

  const daily = asObject(body?.daily);
  const dTimes = asList(daily?.time);
  const dMax = asList(daily?.temperature_2m_max);
  const dMin = asList(daily?.temperature_2m_min);
  const dRain = asList(daily?.precipitation_probability_max);
  const dCodes = asList(daily?.weather_code);
  const dailyNext7: DailyWeather[] = [];
  dTimes.forEach((date, i) => {
    if (typeof date !== 'string' || date === today || dailyNext7.length >= DAILY_COUNT) return;
    const max = dMax[i];
    const min = dMin[i];
    const code = dCodes[i];
    if (!isFiniteNumber(max) || !isFiniteNumber(min) || !isFiniteNumber(code)) return;
    dailyNext7.push({
      date,
      maxTemperature: max,
      minTemperature: min,
      precipitationProbability: precipitationPercent(dRain[i]),
      weatherCode: code,
      description: weatherDescription(code),
    });
  });

  if (hourlyToday.length === 0 || dailyNext7.length === 0) throw weatherError('weather.incomplete');
  return { current, hourlyToday, dailyNext7 };
}

const CODE_KEYS: [readonly number[], string][] = [
  [[0], 'weather.clear'],
  [[1], 'weather.mainlyClear'],
  [[2], 'weather.cloudy'],
  [[3], 'weather.overcast'],
  [[45, 48], 'weather.fog'],
  [[51, 53, 55, 56, 57], 'weather.drizzle'],
  [[61, 63, 65, 66, 67], 'weather.rain'],
  [[71, 73, 75, 77], 'weather.snow'],
  [[80, 81, 82], 'weather.showers'],
  [[85, 86], 'weather.snowShowers'],
  [[95, 96, 99], 'weather.thunderstorm'],
];

/** The WMO weather interpretation code in words, in the interface language. */
export function weatherDescription(code: number): string {
  const hit = CODE_KEYS.find(([codes]) => codes.includes(code));
  return translate(hit ? hit[1] : 'weather.variable');
}

/** Name, area and country without blanks or exact repeats, joined by ", ". */
export function placeLabel(place: Pick<WeatherPlace, 'name' | 'admin1' | 'country'>): string {
  const parts: string[] = [];
  for (const part of [place.name, place.admin1, place.country]) {
    if (part && !parts.includes(part)) parts.push(part);
  }
  return parts.join(', ');
}

/** A temperature to the nearest whole degree. */
export function formatTemperature(value: number): string {
  return `${Math.round(value)}°C`;
}
