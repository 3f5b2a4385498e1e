import { describe, expect, it, vi } from 'vitest';

vi.mock('../shared/i18n', async () => (await import('../shared/testTexts')).fixtureI18nModule());

import { ADMIN_NAME_MAX, GreetingSettingsStore } from './greetingSettings.svelte';

describe('setAdminName', () => {
  it.each([
    ['  Linh  ', 'Linh'],
    ['x'.repeat(100), 'x'.repeat(ADMIN_NAME_MAX)],
    // The 80th unit is the first half of an emoji: the emoji goes, never half of it.
    ['x'.repeat(79) + '😀', 'x'.repeat(79)],
    ['x'.repeat(78) + '😀', 'x'.repeat(78) + '😀'],
  ])('%j is saved as %j', async (name, saved) => {
    const settingsSet = vi.fn(async () => null);
    const store = new GreetingSettingsStore({ settingsGetAll: async () => ({}), settingsSet });
    await store.setAdminName(name);
    expect(store.adminName).toBe(saved);
    expect(settingsSet).toHaveBeenCalledWith('projectManagerName', saved);
  });
});
