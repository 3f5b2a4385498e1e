// The state and actions of the greeting section of the settings dialog:
// created when the section opens with the dialog, dropped when it closes. The
// manager name and the two switches save their key at once; the weather place
// is searched, chosen and previewed here.
import { openUrl } from '../lib/ipc';
import { failureText, runAction } from '../shared/actions';
import { translate } from '../shared/i18n';
import { greetingSettings } from './greetingSettings.svelte';
import {
  WEATHER_HOME_URL,
  fetchCurrentWeather,
  MIN_SEARCH_LENGTH,
  placeLabel,
  searchPlaces,
  type CurrentWeather,
  type WeatherPlace,
} from './weather';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : failureText(error));

export class GreetingSectionState {
  placeQuery = $state('');
  placeResults: WeatherPlace[] = $state([]);
  searching = $state(false);
  weatherPreview: CurrentWeather | null = $state(null);
  weatherMessage = $state('');
  storedPlaceApplied = $state(false);

  /** The opening: reads the greeting settings and previews a stored place while the weather is on. */
  async start(): Promise<void> {
    try {
      await greetingSettings.load();
    } catch {
      // the store keeps its defaults
    }
    if (this.storedPlaceApplied) return;
    this.storedPlaceApplied = true;
    const place = greetingSettings.weatherLocation;
    if (place) {
      this.placeQuery = placeLabel(place);
      // the dialog promises that the weather loads only while it is switched on
      if (greetingSettings.showWeather) await this.fetchPreview(place);
    }
  }

  setAdminName(name: string): Promise<unknown> {
    return runAction(() => greetingSettings.setAdminName(name), { failure: translate('settings.managerSaveFail') });
  }

  setShowGreeting(on: boolean): Promise<unknown> {
    return runAction(() => greetingSettings.setShowGreeting(on), { failure: translate('settings.greetingSaveFail') });
  }

  async setShowWeather(on: boolean): Promise<unknown> {
    const done = runAction(() => greetingSettings.setShowWeather(on), { failure: translate('settings.weatherSaveFail') });
    // switched on with a place stored but not yet previewed in this opening
    const place = greetingSettings.weatherLocation;
    if (on && place && this.storedPlaceApplied && !this.weatherPreview) void this.fetchPreview(place);
    return done;
  }

  async searchPlace(): Promise<void> {
    if (this.searching) return;
    const text = this.placeQuery.trim();
    if (text.length < MIN_SEARCH_LENGTH) {
      this.weatherMessage = translate('weather.minSearch');
      this.placeResults = [];
      return;
    }
    this.searching = true;
    this.weatherMessage = '';
    try {
      this.placeResults = await searchPlaces(text);
      if (this.placeResults.length === 0) this.weatherMessage = translate('weather.notFound');
    } catch (error) {
      this.placeResults = [];
      this.weatherMessage = messageOf(error);
    } finally {
      this.searching = false;
    }
  }

  async choosePlace(place: WeatherPlace): Promise<void> {
    this.placeQuery = placeLabel(place);
    this.placeResults = [];
    this.weatherMessage = '';
    await runAction(() => greetingSettings.setWeatherLocation(place), {
      failure: translate('settings.locationSaveFail'),
    });
    await this.fetchPreview(place);
  }

  async fetchPreview(place: WeatherPlace): Promise<void> {
    this.weatherMessage = '';
    this.weatherPreview = null;
    try {
      this.weatherPreview = await fetchCurrentWeather(place);
    } catch (error) {
      this.weatherMessage = messageOf(error);
    }
  }

  openWeatherHome(): Promise<unknown> {
    return runAction(() => openUrl(WEATHER_HOME_URL));
  }
}
