// Answers of the geocoding and forecast services in the shape they send,
// trimmed to the fields the page reads (plus a few it must ignore).

export const GEOCODING_ANSWER = {
  results: [
    {
      id: 1566083,
      name: 'Thành phố Hồ Chí Minh',
      latitude: 10.82302,
      longitude: 106.62965,
      elevation: 19,
      feature_code: 'PPLA',
      country_code: 'VN',
      admin1_id: 1580578,
      timezone: 'Asia/Ho_Chi_Minh',
      population: 3467331,
      country_id: 1562822,
      country: 'Việt Nam',
      admin1: 'Hồ Chí Minh',
    },
    // no latitude: dropped
    { id: 2, name: 'Nowhere', longitude: 1, country: 'X' },
    // no timezone, no admin1: kept with defaults
    { id: 3, name: 'Saigon', latitude: 10.8, longitude: 106.6, country: 'Vietnam', country_code: 'VN' },
    // empty name: dropped
    { id: 4, name: '', latitude: 1, longitude: 1 },
    // text latitude: dropped
    { id: 5, name: 'Bad', latitude: '10.1', longitude: 1 },
  ],
  generationtime_ms: 0.62,
};

const hours = Array.from({ length: 24 * 8 }, (_, i) => {
  const day = 10 + Math.trunc(i / 24);
  const hour = i % 24;
  return `2025-03-${String(day).padStart(2, '0')}T${String(hour).padStart(2, '0')}:00`;
});

export const FORECAST_ANSWER = {
  latitude: 10.875,
  longitude: 106.625,
  generationtime_ms: 0.1,
  utc_offset_seconds: 25200,
  timezone: 'Asia/Bangkok',
  timezone_abbreviation: 'GMT+7',
  elevation: 12,
  current_units: { time: 'iso8601', interval: 'seconds', temperature_2m: '°C' },
  current: {
    time: '2025-03-10T14:45',
    interval: 900,
    temperature_2m: 33.4,
    apparent_temperature: 38.6,
    relative_humidity_2m: 52,
    weather_code: 2,
    wind_speed_10m: 11.7,
    is_day: 1,
  },
  hourly_units: { time: 'iso8601', temperature_2m: '°C', precipitation_probability: '%' },
  hourly: {
    time: hours,
    temperature_2m: hours.map((_, i) => 25 + (i % 24) / 2),
    precipitation_probability: hours.map((_, i) => (i === 15 ? 104.6 : i === 16 ? -3 : i === 17 ? null : i % 100)),
    weather_code: hours.map((_, i) => (i % 24 < 12 ? 0 : 61)),
  },
  daily_units: { time: 'iso8601', temperature_2m_max: '°C' },
  daily: {
    time: ['2025-03-10', '2025-03-11', '2025-03-12', '2025-03-13', '2025-03-14', '2025-03-15', '2025-03-16', '2025-03-17'],
    weather_code: [2, 3, 45, 56, 61, 80, 95, 4],
    temperature_2m_max: [34, 33.6, 32, 31, 30, 29, 28, 27],
    temperature_2m_min: [25, 24.4, 24, 23, 22, 21, 20, 19],
    precipitation_probability_max: [10, 20, 30, 40, 50, 60, 70, 80],
  },
};

export const CURRENT_ANSWER = {
  latitude: 10.875,
  longitude: 106.625,
  timezone: 'Asia/Bangkok',
  current: { time: '2025-03-10T14:45', interval: 900, temperature_2m: 33.4, weather_code: 3, is_day: 0 },
};
