// The global shortcut Ctrl+Alt+N in the real application: it reaches the
// window `main` (and no other window) as the event quick-capture, and only
// for exactly Control+Alt.

import { describe, expect, it } from 'vitest';
import { eventually, waitForMount, useApp, pressKeys, recordEvents, seenEvents as seenEventsIn } from './harness';

const app = useApp();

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

    await driver.switchTo().window(main);
    const countDialogs = () => driver.executeScript<number>('return document.querySelectorAll("[role=dialog]").length');
    const before = await countDialogs();
    const keysSeen = () => driver.executeScript<string[]>('return window.__keysSeen.slice()');
    await driver.executeScript(`window.__keysSeen = []; addEventListener('keydown', (e) => window.__keysSeen.push(e.key), true);`);
    pressKeys(app, 'ctrl+alt+shift+n');
    pressKeys(app, 'ctrl+n');
    pressKeys(app, 'ctrl+alt+n');
    // The frame opens its quick-capture dialog on the event, with the main window in front.
    expect(await eventually(countDialogs, (n) => n > before)).toBe(before + 1);
    // The window takes its keys in the order pressed, and the shortcut sends its event to the page
    // as it takes its key: a key the page sees after them comes after any event they sent.
    pressKeys(app, 'F20');
    await eventually(keysSeen, (keys) => keys.includes('F20'));
    expect(await seenEvents(), 'Ctrl+Alt+Shift+N and Ctrl+N send nothing').toEqual(['quick-capture']);

    await driver.switchTo().window(other);
    expect(await seenEvents()).toEqual([]);
  });
});
