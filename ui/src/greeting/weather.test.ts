// The weather client over recorded-shape answers served by a stand-in fetch.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), setZoom: vi.fn(async () => null) }));

import { i18n } from '../shared/i18n';
import {
  fetchCurrentWeather,
  fetchWeatherForecast,
  fetchWeatherJson,
  formatTemperature,
  placeLabel,
  precipitationPercent,
  searchPlaces,
  weatherDescription,
  type WeatherPlace,
} from './weather';
import { CURRENT_ANSWER, FORECAST_ANSWER, GEOCODING_ANSWER } from './weather.fixtures';

const PLACE: WeatherPlace = {
  id: 1566083,
  name: 'Thành phố Hồ Chí Minh',
  admin1: 'Hồ Chí Minh',
  country: 'Việt Nam',
  countryCode: 'VN',
  latitude: 10.82302,
  longitude: 106.62965,
  timezone: 'Asia/Ho_Chi_Minh',
};

type Reply = { status?: number; body?: unknown; text?: string } | 'network' | 'hang';

let fetchMock: ReturnType<typeof vi.fn>;

function serve(reply: Reply) {
  fetchMock = vi.fn((_url: string, init: RequestInit) => {
    if (reply === 'network') return Promise.reject(new TypeError('Failed to fetch'));
    if (reply === 'hang') {
      return new Promise((_resolve, reject) => {
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    }
    const text = reply.text ?? JSON.stringify(reply.body);
    return Promise.resolve(new Response(text, { status: reply.status ?? 200 }));
  });
  vi.stubGlobal('fetch', fetchMock);
}

function requested(): URL {
  expect(fetchMock).toHaveBeenCalledTimes(1);
  return new URL(fetchMock.mock.calls[0][0] as string);
}

beforeEach(() => {
  i18n.locale = 'en';
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('requests', () => {
  it('searches the geocoding service with the trimmed name, 6 results, the interface language and json', async () => {
    serve({ body: GEOCODING_ANSWER });
    i18n.locale = 'vi';
    await searchPlaces('  Hồ Chí Minh  ');
    const url = requested();
    expect(`${url.origin}${url.pathname}`).toBe('https://geocoding-api.open-meteo.com/v1/search');
    expect([...url.searchParams.keys()]).toEqual(['name', 'count', 'language', 'format']);
    expect(url.searchParams.get('name')).toBe('Hồ Chí Minh');
    expect(url.search).toContain('name=H%E1%BB%93+Ch%C3%AD+Minh&');
    expect(url.searchParams.get('count')).toBe('6');
    expect(url.searchParams.get('language')).toBe('vi');
    expect(url.searchParams.get('format')).toBe('json');
    const init = fetchMock.mock.calls[0][1] as RequestInit;
    expect(init.method).toBe('GET');
    expect(init.headers).toEqual({ Accept: 'application/json' });
  });

  it.each(['', ' a ', 'x'])('makes no request for the search %j', async (text) => {
    serve({ body: GEOCODING_ANSWER });
    expect(await searchPlaces(text)).toEqual([]);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('asks the current weather with one forecast day and no hourly or daily block', async () => {
    serve({ body: CURRENT_ANSWER });
    await fetchCurrentWeather(PLACE);
    const url = requested();
    expect(`${url.origin}${url.pathname}`).toBe('https://api.open-meteo.com/v1/forecast');
    expect([...url.searchParams.entries()]).toEqual([
      ['latitude', '10.82302'],
      ['longitude', '106.62965'],
      ['timezone', 'auto'],
      ['current', 'temperature_2m,apparent_temperature,relative_humidity_2m,weather_code,wind_speed_10m,is_day'],
      ['forecast_days', '1'],
    ]);
  });

  it('asks the forecast with hourly and daily blocks and eight days', async () => {
    serve({ body: FORECAST_ANSWER });
    await fetchWeatherForecast(PLACE);
    const url = requested();
    expect([...url.searchParams.keys()]).toEqual([
      'latitude',
      'longitude',
      'timezone',
      'current',
      'hourly',
      'daily',
      'forecast_days',
    ]);
    expect(url.searchParams.get('timezone')).toBe('auto');
    expect(url.searchParams.get('hourly')).toBe('temperature_2m,precipitation_probability,weather_code');
    expect(url.searchParams.get('daily')).toBe(
      'weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max',
    );
    expect(url.searchParams.get('forecast_days')).toBe('8');
  });
});

describe('parsing', () => {
  it('keeps usable places in order, with defaults for missing fields', async () => {
    serve({ body: GEOCODING_ANSWER });
    expect(await searchPlaces('Ho Chi Minh')).toEqual([
      PLACE,
      {
        id: 3,
        name: 'Saigon',
        admin1: '',
        country: 'Vietnam',
        countryCode: 'VN',
        latitude: 10.8,
        longitude: 106.6,
        timezone: 'auto',
      },
    ]);
  });

  it('reads an answer without results as no place', async () => {
    serve({ body: { generationtime_ms: 0.3 } });
    expect(await searchPlaces('Atlantis')).toEqual([]);
  });

  it('reads the current weather, defaulting apparent temperature, humidity and wind', async () => {
    serve({ body: CURRENT_ANSWER });
    expect(await fetchCurrentWeather(PLACE)).toEqual({
      temperature: 33.4,
      apparentTemperature: 33.4,
      humidity: 0,
      weatherCode: 3,
      windSpeed: 0,
      isDay: false,
      observedAt: '2025-03-10T14:45',
      description: 'Overcast',
    });
  });

  it('keeps the rest of the local day by hour and the seven days after today', async () => {
    serve({ body: FORECAST_ANSWER });
    const forecast = await fetchWeatherForecast(PLACE);
    expect(forecast.current).toMatchObject({
      temperature: 33.4,
      apparentTemperature: 38.6,
      humidity: 52,
      windSpeed: 11.7,
      isDay: true,
      description: 'Partly cloudy',
    });
    const times = forecast.hourlyToday.map((h) => h.time);
    expect(times[0]).toBe('2025-03-10T14:00');
    expect(times.at(-1)).toBe('2025-03-10T23:00');
    expect(times).toHaveLength(10);
    expect(forecast.hourlyToday.slice(1, 4).map((h) => h.precipitationProbability)).toEqual([100, 0, 0]);
    expect(forecast.hourlyToday[0]).toEqual({
      time: '2025-03-10T14:00',
      temperature: 32,
      precipitationProbability: 14,
      weatherCode: 61,
      description: 'Rain',
    });
    expect(forecast.dailyNext7.map((d) => d.date)).toEqual([
      '2025-03-11',
      '2025-03-12',
      '2025-03-13',
      '2025-03-14',
      '2025-03-15',
      '2025-03-16',
      '2025-03-17',
    ]);
    expect(forecast.dailyNext7[0]).toEqual({
      date: '2025-03-11',
      maxTemperature: 33.6,
      minTemperature: 24.4,
      precipitationProbability: 20,
      weatherCode: 3,
      description: 'Overcast',
    });
    expect(forecast.dailyNext7.map((d) => d.description).slice(2, 3)).toEqual(['Drizzle']);
    expect(forecast.dailyNext7.at(-1)?.description).toBe('Variable weather');
  });

  it('skips hourly entries without a temperature and takes at most seven days', async () => {
    const body = structuredClone(FORECAST_ANSWER) as typeof FORECAST_ANSWER & Record<string, unknown>;
    (body.hourly.temperature_2m as unknown[])[14] = null;
    body.daily.time.push('2025-03-18');
    body.daily.temperature_2m_max.push(1);
    body.daily.temperature_2m_min.push(0);
    body.daily.weather_code.push(0);
    body.daily.precipitation_probability_max.push(0);
    serve({ body });
    const forecast = await fetchWeatherForecast(PLACE);
    expect(forecast.hourlyToday[0].time).toBe('2025-03-10T15:00');
    expect(forecast.dailyNext7).toHaveLength(7);
    expect(forecast.dailyNext7.at(-1)?.date).toBe('2025-03-17');
  });

  it.each([
    [104.6, 100],
    [-3, 0],
    [null, 0],
    [undefined, 0],
    ['50', 0],
    [49.5, 50],
    [Number.NaN, 0],
  ])('precipitation %j reads as %d', (value, expected) => {
    expect(precipitationPercent(value)).toBe(expected);
  });
});

describe('failures', () => {
  const incomplete = 'Weather service returned incomplete data';
  const connection = 'Could not connect to weather service';

  it.each<[string, Reply]>([
    ['a network error', 'network'],
    ['status 500', { status: 500, body: { error: true } }],
    ['status 404', { status: 404, body: {} }],
    ['a body that is not JSON', { text: '<html>busy</html>' }],
  ])('%s fails with the connection text', async (_name, reply) => {
    serve(reply);
    await expect(fetchWeatherJson('https://api.open-meteo.com/v1/forecast')).rejects.toThrow(connection);
  });

  it('gives up after 8 seconds with the timeout text', async () => {
    vi.useFakeTimers();
    serve('hang');
    const pending = fetchWeatherJson('https://api.open-meteo.com/v1/forecast');
    const seen = pending.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(7999);
    expect(fetchMock.mock.calls[0][1].signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await seen).toBe('Weather request timed out');
  });

  it('stops its timer when the answer came', async () => {
    vi.useFakeTimers();
    serve({ body: {} });
    await fetchWeatherJson('https://api.open-meteo.com/v1/forecast');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('speaks the interface language at the moment of failure', async () => {
    serve('network');
    i18n.locale = 'vi';
    await expect(searchPlaces('Hà Nội')).rejects.toThrow('Không kết nối được dịch vụ thời tiết');
  });

  it.each<[string, unknown]>([
    ['no current block', { hourly: {}, daily: {} }],
    ['no temperature', { current: { weather_code: 1, time: '2025-03-10T14:45' } }],
    ['no weather code', { current: { temperature_2m: 20, time: '2025-03-10T14:45' } }],
  ])('the current weather with %s is incomplete', async (_name, body) => {
    serve({ body });
    await expect(fetchCurrentWeather(PLACE)).rejects.toThrow(incomplete);
  });

  it('a forecast without usable hours or days is incomplete', async () => {
    const noHours = { ...FORECAST_ANSWER, hourly: { time: [], temperature_2m: [], weather_code: [] } };
    serve({ body: noHours });
    await expect(fetchWeatherForecast(PLACE)).rejects.toThrow(incomplete);
    const noDays = { ...FORECAST_ANSWER, daily: { time: ['2025-03-10'], temperature_2m_max: [1], temperature_2m_min: [0], weather_code: [0] } };
    serve({ body: noDays });
    await expect(fetchWeatherForecast(PLACE)).rejects.toThrow(incomplete);
  });
});

describe('labels', () => {
  it.each([
    [0, 'Clear sky'],
    [1, 'Mainly clear'],
    [2, 'Partly cloudy'],
    [48, 'Fog'],
    [56, 'Drizzle'],
    [67, 'Rain'],
    [77, 'Snow'],
    [82, 'Rain showers'],
    [86, 'Snow showers'],
    [99, 'Thunderstorm'],
    [4, 'Variable weather'],
  ])('code %d reads %s', (code, text) => {
    expect(weatherDescription(code)).toBe(text);
  });

  it.each([
    [{ name: 'Paris', admin1: 'Île-de-France', country: 'France' }, 'Paris, Île-de-France, France'],
    [{ name: 'Singapore', admin1: 'Singapore', country: 'Singapore' }, 'Singapore'],
    [{ name: 'Saigon', admin1: '', country: 'Vietnam' }, 'Saigon, Vietnam'],
    [{ name: 'Hue', admin1: 'Hue', country: '' }, 'Hue'],
  ])('placeLabel of %j', (place, label) => {
    expect(placeLabel(place)).toBe(label);
  });

  it.each([
    [33.4, '33°C'],
    [33.5, '34°C'],
    [-0.4, '0°C'],
    [-2.6, '-3°C'],
  ])('temperature %d shows %s', (value, text) => {
    expect(formatTemperature(value)).toBe(text);
  });
});
