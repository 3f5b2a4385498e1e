// The global shortcut Ctrl+Alt+N in the real application: it reaches the
// window `main` (and no other window) as the event quick-capture, and only
// for exactly Control+Alt.

import { describe, expect, it } from 'vitest';
import { eventually, waitForMount, useApp, pressKeys, recordEvents, seenEvents as seenEventsIn } from './harness';

const app = useApp();

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const seenEvents = () => seenEventsIn(app.driver);

describe('Ctrl+Alt+N', () => {
  it('sends quick-capture to main only, and only for exactly Control+Alt', async () => {
    const { driver } = app;
    const main = await driver.getWindowHandle();
    await recordEvents(app.driver);
    // A second window of the page: it must not hear of the capture.
    await driver.switchTo().newWindow('window');
    const other = await driver.getWindowHandle();
    await waitForMount(driver);
    await recordEvents(app.driver);

    pressKeys(app, 'ctrl+alt+shift+n');
    pressKeys(app, 'ctrl+n');
    await sleep(700);
    await driver.switchTo().window(main);
    expect(await seenEvents()).toEqual([]);

    const countDialogs = () => driver.executeScript<number>('return document.querySelectorAll("[role=dialog]").length');
    const before = await countDialogs();
    pressKeys(app, 'ctrl+alt+n');
    expect(await eventually(seenEvents, (e) => e.length > 0)).toEqual(['quick-capture']);
    // The frame opens its quick-capture dialog on the event.
    expect(await eventually(countDialogs, (n) => n > before)).toBe(before + 1);

    await driver.switchTo().window(other);
    expect(await seenEvents()).toEqual([]);
  });
});
