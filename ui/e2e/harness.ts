// Starts the real application for end-to-end tests: a private Xvfb display,
// WebKitWebDriver on a free port, and a WebDriver session that launches
// `$ORVANE_BIN --automation` with XDG_DATA_HOME in a fresh temp folder.
// Every process started here is stopped by `stop()`, also after a failure.
import { execFile, execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { Builder, By, error as webdriverError, type Locator, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { TEXTS, type LangCode, type TextKey } from '../src/texts/table';

export const ORIGIN = 'orvane://localhost';

export interface AppOptions {
  /** Extra environment for the application. */
  env?: Record<string, string>;
  /** How long the page may take to mount, ms. */
  mountTimeoutMs?: number;
  /** Reuse this XDG_DATA_HOME (from an earlier run) instead of a fresh one; `stop()` leaves it in place. */
  home?: string;
}

export interface App {
  driver: WebDriver;
  /** The temp folder used as XDG_DATA_HOME. */
  home: string;
  /** The application data folder inside it. */
  dataDir: string;
  /** File whose JSON array answers the file dialogs, one element per dialog. */
  dialogAnswersFile: string;
  /** File where the opener writes what it was asked to open ("url ..." / "folder ..."). */
  openedLog: string;
  /** The X display the application runs on (":N"). */
  display: string;
  /** Output of Xvfb, WebKitWebDriver and the application so far. */
  logs(): string;
  /** Writes the logs and a screenshot of the current window to a fresh temp folder; answers it. */
  saveFailureReport(name: string): Promise<string>;
  stop(): Promise<void>;
}

export type Answer = { ok: unknown } | { err: string };

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function appBinary(): string {
  const bin = process.env.ORVANE_BIN ?? resolve(import.meta.dirname, '../../build/orvane');
  if (!existsSync(bin)) throw new Error(`ORVANE_BIN not found: ${bin} (build first)`);
  return resolve(bin);
}

async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? ok(address.port) : fail(new Error('no port'))));
    });
  });
}

function withTimeout<T>(p: Promise<T>, ms: number, what: string): Promise<T> {
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`timed out after ${ms} ms: ${what}`)), ms);
    p.then(
      (v) => (clearTimeout(timer), ok(v)),
      (e) => (clearTimeout(timer), fail(e)),
    );
  });
}

function stopProcess(child: ChildProcess | undefined, ms = 5000): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
    }, ms);
    child.once('exit', () => {
      clearTimeout(timer);
      done();
    });
    child.kill('SIGTERM');
  });
}

// The application and its WebKit helpers inherit XDG_DATA_HOME=<home>: the
// processes started for this home, found by that mark.
function processesOf(home: string): number[] {
  const mark = `XDG_DATA_HOME=${home}\0`;
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').includes(mark)) found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

// Any of them still running after WebKitWebDriver stopped is ours to end, by its id.
function killLeftovers(home: string): void {
  for (const pid of processesOf(home)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

/** Whether the application's own process (not its WebKit helpers) still runs. */
export function appRunning(app: App): boolean {
  const program = basename(process.env.ORVANE_BIN ?? 'orvane');
  return processesOf(app.home).some((pid) => {
    try {
      return basename(readlinkSync(`/proc/${pid}/exe`)) === program;
    } catch {
      return false;
    }
  });
}

/** The X id of the application's main window on its display. */
export function mainWindow(app: App): string {
  const env = { ...process.env, DISPLAY: app.display };
  return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvane'], { env, timeout: 10_000 })
    .toString()
    .trim()
    .split('\n')[0];
}

/**
 * The window manager's close button on the main window (Xvfb has no window manager to send it).
 * Resolves once the sender is connected; the call it gives sends the close at once and waits
 * for the sender to end.
 */
export async function closeButton(app: App): Promise<() => Promise<void>> {
  const env = { ...process.env, DISPLAY: app.display };
  const window = mainWindow(app);
  const sender = spawn('python3', [join(import.meta.dirname, 'close_window.py'), window], {
    env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const ended = new Promise<void>((done, fail) => {
    sender.once('error', fail);
    sender.once('exit', (code) => (code === 0 ? done() : fail(new Error(`close_window.py exited with ${code}`))));
  });
  await Promise.race([new Promise((ready) => sender.stdout!.once('data', ready)), ended]);
  return () => {
    sender.stdin!.end('close\n');
    return ended;
  };
}

// Starts Xvfb on the first free display it finds itself (-displayfd).
async function startXvfb(log: (s: string) => void): Promise<{ proc: ChildProcess; display: string }> {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  proc.stdout?.on('data', (d) => log(`[xvfb] ${d}`));
  proc.stderr?.on('data', (d) => log(`[xvfb] ${d}`));
  const fd3 = proc.stdio[3] as NodeJS.ReadableStream;
  const display = await withTimeout(
    new Promise<string>((ok, fail) => {
      let text = '';
      fd3.on('data', (d) => {
        text += String(d);
        if (text.includes('\n')) ok(':' + text.trim());
      });
      proc.once('exit', (code) => fail(new Error(`Xvfb exited (${code})`)));
      proc.once('error', fail);
    }),
    15_000,
    'Xvfb display',
  );
  return { proc, display };
}

async function waitForDriver(port: number, driverProc: ChildProcess): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (driverProc.exitCode !== null) throw new Error(`WebKitWebDriver exited (${driverProc.exitCode})`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start listening');
}

export async function startApp(options: AppOptions = {}): Promise<App> {
  const binary = appBinary();
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
  const dataDir = join(home, 'com.kelmora.orvane');
  const dialogAnswersFile = join(home, 'dialog-answers.json');
  const openedLog = join(home, 'opened.log');
  let output = '';
  const log = (s: string) => {
    output += s.endsWith('\n') ? s : s + '\n';
  };

  let xvfb: ChildProcess | undefined;
  let display = '';
  let webdriver: ChildProcess | undefined;
  let driver: WebDriver | undefined;

  // Should the test runner end without stop(), no process of ours outlives it.
  const onExit = () => {
    for (const child of [webdriver, xvfb]) if (child && child.exitCode === null) child.kill('SIGKILL');
    killLeftovers(home);
  };
  process.once('exit', onExit);

  const stop = async () => {
    process.off('exit', onExit);
    if (driver) {
      await withTimeout(driver.quit(), 15_000, 'closing the WebDriver session').catch((e) => log(`[harness] ${e}`));
      driver = undefined;
    }
    await stopProcess(webdriver);
    killLeftovers(home);
    await stopProcess(xvfb);
    if (!process.env.ORVANE_E2E_KEEP && !options.home) rmSync(home, { recursive: true, force: true });
  };

  try {
    const x = await startXvfb(log);
    xvfb = x.proc;
    display = x.display;
    const port = await freePort();
    webdriver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: {
        ...process.env,
        DISPLAY: x.display,
        XDG_DATA_HOME: home,
        ORVANE_TEST_DIALOG_ANSWERS: dialogAnswersFile,
        ORVANE_TEST_OPENED_LOG: openedLog,
        NO_AT_BRIDGE: '1',
        GSETTINGS_BACKEND: 'memory',
        ...options.env,
      },
    });
    webdriver.stdout?.on('data', (d) => log(`[app] ${d}`));
    webdriver.stderr?.on('data', (d) => log(`[app] ${d}`));
    await waitForDriver(port, webdriver);

    driver = await withTimeout(
      new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({ browserName: 'Orvane', 'webkitgtk:browserOptions': { binary, args: ['--automation'] } })
        .build(),
      // Generous: a start whose desktop services wait on the session bus can take half a minute.
      120_000,
      'creating the WebDriver session',
    );
    await driver.manage().setTimeouts({ script: 60_000 });
    await waitForMount(driver, options.mountTimeoutMs ?? 60_000);
  } catch (error) {
    await stop();
    throw new Error(`${error instanceof Error ? error.message : String(error)}\n--- logs ---\n${output}`);
  }

  const saveFailureReport = async (name: string) => {
    const dir = mkdtempSync(join(tmpdir(), 'orvane-e2e-failure-'));
    writeFileSync(join(dir, 'logs.txt'), output);
    writeFileSync(join(dir, 'name.txt'), name);
    try {
      const png = await withTimeout(driver!.takeScreenshot(), 10_000, 'screenshot');
      writeFileSync(join(dir, 'screenshot.png'), Buffer.from(png, 'base64'));
    } catch (error) {
      writeFileSync(join(dir, 'screenshot-error.txt'), String(error));
    }
    return dir;
  };

  return { driver: driver!, display, home, dataDir, dialogAnswersFile, openedLog, logs: () => output, saveFailureReport, stop };
}

/** Waits until the page has mounted its root component into #app. */
/**
 * One application for the whole test file: started before its first test, stopped after the
 * last (also after a failure), its logs printed when a test fails. The answer stands for the
 * running `App`.
 */
export function useApp(options: AppOptions = {}): App {
  let current: App | undefined;
  beforeAll(async () => {
    current = await startApp(options);
  });
  afterAll(async () => {
    await current?.stop();
  });
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(current?.logs())));
  return new Proxy({} as App, {
    get(_, key) {
      if (!current) throw new Error('the application has not started');
      const value: unknown = Reflect.get(current, key);
      return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(current) : value;
    },
  });
}

/** From now on, records the name of every back-end event the page of this window receives. */
export async function recordEvents(driver: WebDriver): Promise<void> {
  await driver.executeScript(`
    window.__seenEvents = [];
    const deliver = window.__orvaneEvent;
    window.__orvaneEvent = (name, payload) => {
      window.__seenEvents.push(name);
      return deliver && deliver(name, payload);
    };`);
}

/** The events recorded since `recordEvents`, in order. */
export function seenEvents(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>('return window.__seenEvents.slice()');
}

/** Presses keys on the app's display with `xdotool key` (`keys` as xdotool names them). */
export function pressKeys(app: App, keys: string): void {
  execFileSync('xdotool', ['key', keys], { env: { ...process.env, DISPLAY: app.display }, timeout: 10_000 });
}

/**
 * Stores the given settings, reloads the page and waits until `ready` is drawn: the way a case
 * shows the window in another language, theme or size.
 */
export async function reloadWith(
  driver: WebDriver,
  settings: Record<string, string>,
  ready: Locator = By.css('[data-action=settings]'),
): Promise<void> {
  for (const [key, value] of Object.entries(settings)) await invokeOk(driver, 'settings_set', { key, value });
  await driver.navigate().refresh();
  await waitForMount(driver);
  await located(driver, ready, 20_000);
}

export async function waitForMount(driver: WebDriver, timeoutMs = 60_000): Promise<void> {
  await located(driver, By.css('#app > *'), timeoutMs, 'the page did not mount');
}

/**
 * Waits until at least one dialog is open and none is still animating in. A dialog enters from
 * transparent, and WebDriver counts a transparent element as hidden: its text reads "" and
 * native clicks miss it until the entrance has ended.
 */
export async function waitForDialog(driver: WebDriver, timeoutMs = 30_000): Promise<void> {
  await driver.wait(
    () =>
      driver.executeScript<boolean>(`
        if (!document.querySelector('[role=dialog]')) return false;
        const entering = document.getAnimations().some((a) => {
          const target = a.effect && a.effect.target;
          return a.playState !== 'finished' && target instanceof Element && target.closest('.backdrop') !== null;
        });
        return !entering && [...document.querySelectorAll('[role=dialog]')].every((d) => getComputedStyle(d).opacity === '1');`),
    timeoutMs,
    'a dialog did not finish opening',
  );
}

/**
 * Waits until no animation or transition that ends is still running, then for two frames: a
 * dialog that fades in, or a colour in transition, shows its text mixed with what lies behind.
 * Animations that repeat forever (a spinner) are not waited for.
 */
export async function animationsDone(driver: WebDriver, timeoutMs = 30_000): Promise<void> {
  await driver.wait(
    () =>
      driver.executeScript<boolean>(`
        return !document.getAnimations().some((a) =>
          a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime !== Infinity);`),
    timeoutMs,
    'an animation did not end',
  );
  await framesDrawn(driver);
}

/**
 * Finds the element and acts on it in one step. The page may draw it again between the two (a
 * preview that follows the typing, a list that reloads): an element replaced in between is found
 * anew and the act tried again, until `timeoutMs`. Keep no element across anything that can
 * redraw it; call this again instead.
 */
export async function actOn<T>(
  driver: WebDriver,
  locator: Locator,
  act: (el: WebElement) => Promise<T>,
  timeoutMs = 30_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await act(await driver.findElement(locator));
    } catch (e) {
      if (!notYet(e) || Date.now() > deadline) throw e;
      await sleep(50);
    }
  }
}

/** The first element under `el` that `locator` finds: for a chain of finds inside one `actOn` step. */
export function inside(el: WebElement, locator: Locator): Promise<WebElement> {
  return el.findElement(locator);
}

/** An XPath test that the element has the class `name` (for locators that also match on text). */
export const hasClass = (name: string) => `contains(concat(' ', normalize-space(@class), ' '), ' ${name} ')`;

/** An element named by its locator: each act finds it anew (see `actOn`). */
export interface FreshElement {
  click(): Promise<void>;
  getText(): Promise<string>;
  getAttribute(name: string): Promise<string | null>;
  sendKeys(...keys: (string | number)[]): Promise<void>;
  isEnabled(): Promise<boolean>;
}

export function fresh(driver: WebDriver, locator: Locator, timeoutMs = 30_000): FreshElement {
  const on = <T>(act: (el: WebElement) => Promise<T>) => actOn(driver, locator, act, timeoutMs);
  return {
    click: () => on((el) => el.click()),
    getText: () => on((el) => el.getText()),
    getAttribute: (name) => on((el) => el.getAttribute(name)),
    sendKeys: (...keys) => on((el) => el.sendKeys(...keys)),
    isEnabled: () => on((el) => el.isEnabled()),
  };
}

/** Clicks the element `locator` finds, found anew if a redraw replaced it (or while it is not there yet). */
export function clickFresh(driver: WebDriver, locator: Locator, timeoutMs = 30_000): Promise<void> {
  return actOn(driver, locator, (el) => el.click(), timeoutMs);
}

/** Clicks through the page: WebDriver misplaces elements under the root's CSS zoom. */
export async function clickInPage(driver: WebDriver, el: WebElement): Promise<void> {
  await driver.executeScript('arguments[0].click()', el);
}

/** Presses the top bar's settings button once the frame has enabled it. */
export async function pressSettings(driver: WebDriver): Promise<void> {
  const button = By.css('[data-action=settings]');
  await located(driver, button, 20_000);
  await driver.wait(() => actOn(driver, button, (el) => el.isEnabled()), 10_000);
  await actOn(driver, button, (el) => clickInPage(driver, el));
}

/** Opens the settings dialog and waits until it is drawn opaque; gives its appearance section. */
export async function openSettings(driver: WebDriver): Promise<FreshElement> {
  await pressSettings(driver);
  const section = By.css('[data-section=appearance]');
  await located(driver, section, 10_000);
  await waitForDialog(driver);
  return fresh(driver, section);
}

/** Loads an address of the app's own page (e.g. "/?mode=print-notes") and waits for the mount. */
export async function openPage(driver: WebDriver, path: string): Promise<void> {
  await driver.get(ORIGIN + path);
  await waitForMount(driver);
}

async function postFromPage(driver: WebDriver, handler: 'invoke' | 'shell', request: object): Promise<Answer> {
  return postTextFromPage(driver, handler, JSON.stringify(request));
}

/** Posts a request text exactly as given (one the page's JSON.stringify could not write). */
export async function postTextFromPage(driver: WebDriver, handler: 'invoke' | 'shell', text: string): Promise<Answer> {
  const raw = await driver.executeAsyncScript<string>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers[arguments[0]].postMessage(arguments[1])
       .then((r) => done(String(r)), (e) => done(JSON.stringify({ err: 'post failed: ' + e })));`,
    handler,
    text,
  );
  return JSON.parse(raw) as Answer;
}

/** Invokes a back-end command from the page, as the page's ipc does. */
export function invokeFromPage(driver: WebDriver, cmd: string, args: Record<string, unknown> = {}): Promise<Answer> {
  return postFromPage(driver, 'invoke', { cmd, args });
}

/** Runs a command through the bridge and gives its answer; a rejection fails the test with the command's name. */
export async function invokeOk<T = unknown>(driver: WebDriver, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await invokeFromPage(driver, cmd, args);
  if ('err' in answer) throw new Error(`${cmd}: ${answer.err}`);
  return answer.ok as T;
}

/** Calls one of the shell's own operations from the page. */
export function shellOpFromPage(driver: WebDriver, op: string, args: Record<string, unknown> = {}): Promise<Answer> {
  return postFromPage(driver, 'shell', { op, args });
}

/**
 * From now on, calls of the command `cmd` from this page (the test's own calls too) wait until
 * `releaseCommand`, never if it is not called: a slow back end, made to order. Set on the handlers'
 * prototype, as the page's handler objects are made anew after a garbage collection.
 */
export async function holdCommand(driver: WebDriver, cmd: string): Promise<void> {
  await driver.executeScript(
    `const proto = Object.getPrototypeOf(window.webkit.messageHandlers.invoke);
     if (!proto.__held) {
       const post = proto.postMessage;
       const held = (proto.__held = new Map());
       proto.postMessage = function (text) {
         const waiting = held.get(JSON.parse(text).cmd);
         if (!waiting) return post.call(this, text);
         return new Promise((resolve) => waiting.push(() => resolve(post.call(this, text))));
       };
     }
     proto.__held.set(arguments[0], []);`,
    cmd,
  );
}

/** How many calls of `cmd` wait, held by `holdCommand`. */
export function heldCalls(driver: WebDriver, cmd: string): Promise<number> {
  return driver.executeScript<number>(
    `return Object.getPrototypeOf(window.webkit.messageHandlers.invoke).__held?.get(arguments[0])?.length ?? 0`,
    cmd,
  );
}

/** Lets the held calls of `cmd` go to the back end, and the later ones straight away. */
export async function releaseCommand(driver: WebDriver, cmd: string): Promise<void> {
  await driver.executeScript(
    `const held = Object.getPrototypeOf(window.webkit.messageHandlers.invoke).__held;
     const waiting = held?.get(arguments[0]) ?? [];
     held?.delete(arguments[0]);
     for (const go of waiting) go();`,
    cmd,
  );
}

/** Sets the answers of the next file dialogs: null (cancel), a path, or a list of paths each. */
export function setDialogAnswers(app: App, answers: (string | string[] | null)[]): void {
  writeFileSync(app.dialogAnswersFile, JSON.stringify(answers));
}

/** An element replaced by a redraw, or not drawn yet: a read that hit one is tried again. */
function notYet(e: unknown): boolean {
  return e instanceof webdriverError.StaleElementReferenceError || e instanceof webdriverError.NoSuchElementError;
}

/** A value as a failure message shows it: JSON where it can, cut short. */
function shown(value: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > 400 ? `${text.slice(0, 400)}…` : text;
}

type Polled<T> = { accepted: true; value: T } | { accepted: false; last: { value: T } | { error: unknown } };

// Reads until `accept` holds or the deadline passes. A read that meets an element a redraw
// replaced (or one not there yet) counts as "not yet"; any other error is thrown at once.
async function poll<T>(read: () => T | Promise<T>, accept: (v: T) => boolean, timeoutMs: number): Promise<Polled<T>> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let outcome: { value: T } | { error: unknown };
    try {
      outcome = { value: await read() };
    } catch (e) {
      if (!notYet(e)) throw e;
      outcome = { error: e };
    }
    if ('value' in outcome && accept(outcome.value)) return { accepted: true, value: outcome.value };
    if (Date.now() >= deadline) return { accepted: false, last: outcome };
    await sleep(100);
  }
}

/**
 * Polls `read` until `accept` holds and answers that value. At the deadline it rejects with `what`
 * (by default the text of `accept`: what it waited for) and the last value read (or the error of
 * the last read, should that have met a replaced or missing element).
 */
export async function eventually<T>(
  read: () => T | Promise<T>,
  accept: (v: T) => boolean,
  timeoutMs = 30_000,
  what = `no read accepted by ${String(accept)}`,
): Promise<T> {
  const polled = await poll(read, accept, timeoutMs);
  if (polled.accepted) return polled.value;
  const last = polled.last;
  const seen =
    'value' in last ? `last read: ${shown(last.value)}` : `last read failed: ${last.error instanceof Error ? last.error.message : String(last.error)}`;
  throw new Error(`${what} (gave up after ${timeoutMs} ms; ${seen})`, 'error' in last ? { cause: last.error } : undefined);
}

/**
 * Polls as `eventually` does, but at the deadline answers the last value read instead of failing:
 * for a step that goes another way when the first did not work, and judges the answer itself.
 */
export async function lastRead<T>(read: () => T | Promise<T>, accept: (v: T) => boolean, timeoutMs = 30_000): Promise<T> {
  const polled = await poll(read, accept, timeoutMs);
  if (polled.accepted) return polled.value;
  if ('error' in polled.last) throw polled.last.error;
  return polled.last.value;
}

/** How many elements `locator` finds now (a search that meets a redraw is made again). */
export function countOf(driver: WebDriver, locator: Locator, timeoutMs = 30_000): Promise<number> {
  return eventually(
    () => driver.findElements(locator).then((found) => found.length),
    () => true,
    timeoutMs,
  );
}

/** Waits until the number of elements `locator` finds is accepted; fails with `message` at the deadline. */
export function waitForCount(
  driver: WebDriver,
  locator: Locator,
  accept: (n: number) => boolean,
  timeoutMs = 30_000,
  message = `no accepted count of ${String(locator)}`,
): Promise<number> {
  return eventually(() => driver.findElements(locator).then((found) => found.length), accept, timeoutMs, message);
}

/** Waits until `locator` finds an element; fails with `message` at the deadline. */
export async function located(driver: WebDriver, locator: Locator, timeoutMs = 30_000, message?: string): Promise<void> {
  await waitForCount(driver, locator, (n) => n > 0, timeoutMs, message ?? `not found: ${String(locator)}`);
}

/** Waits until `locator` finds nothing; fails with `message` at the deadline. */
export async function gone(driver: WebDriver, locator: Locator, timeoutMs = 30_000, message?: string): Promise<void> {
  await waitForCount(driver, locator, (n) => n === 0, timeoutMs, message ?? `still there: ${String(locator)}`);
}

/**
 * The messages of the toasts shown (of `kind`, when given), once `accept` holds. An open dialog
 * that leaves the stack no room keeps its toasts waiting until it closes: while they wait, the
 * open dialogs are closed by their header's button.
 */
export async function toastsSeen(driver: WebDriver, accept: (messages: string[]) => boolean, kind = ''): Promise<string[]> {
  const read = async () => {
    const seen = await driver.executeScript<{ messages: string[]; waiting: number }>(
      `const stack = document.querySelector('.stack');
       return { messages: [...stack.querySelectorAll('.toast' + arguments[0] + ' .message')].map((m) => m.textContent.trim()),
                waiting: Number(stack.dataset.waiting) };`,
      kind ? `.${kind}` : '',
    );
    if (!accept(seen.messages) && seen.waiting > 0)
      await driver.executeScript(`document.querySelectorAll('[role=dialog] .close-btn').forEach((b) => b.click())`);
    return seen.messages;
  };
  return eventually(read, accept, 60_000);
}

/** Waits until the page has drawn two more frames. */
export async function framesDrawn(driver: WebDriver): Promise<void> {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
  );
}

/**
 * With ORVANE_E2E_SHOTS=<folder>, keeps a screenshot of the window as `<name>.png` there, once two
 * animation frames have passed (a screenshot shows the last frame drawn). Without it, nothing.
 */
export async function saveShot(driver: WebDriver, name: string): Promise<void> {
  const dir = process.env.ORVANE_E2E_SHOTS;
  if (!dir) return;
  await framesDrawn(driver);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}.png`), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

/** The text `key` shows in `lang`, its `{name}` fields filled from `args`. */
export const text = (lang: LangCode, key: TextKey, args: Record<string, string | number> = {}) =>
  TEXTS[key][lang].replace(/\{(\w+)\}/g, (_, name: string) => String(args[name]));

/**
 * Focuses the element `selector` finds (in the dialog opened last, when `inDialog`), found and
 * focused in one script so a redraw cannot leave it stale; each try answers false while the
 * element is not drawn or did not take the focus, and is made again until it did.
 */
export function focusOn(driver: WebDriver, selector: string, inDialog = false): Promise<boolean> {
  return eventually(
    () =>
      driver.executeScript<boolean>(
        `const root = arguments[1] ? [...document.querySelectorAll('[role="dialog"]')].at(-1) : document;
         const el = root?.querySelector(arguments[0]);
         el?.focus();
         return !!el && document.activeElement === el;`,
        selector,
        inDialog,
      ),
    (focused) => focused,
    30_000,
    `never focused: ${selector}`,
  );
}

/** What holds the focus: the body, a danger button, a dialog, or which row, card or item. */
export interface Focus {
  body: boolean;
  danger: boolean;
  inDialog: boolean;
  dialogs: number;
  /** a pane or column holds it (where a dialog leaves it when nothing else is left) */
  landmark: boolean;
  cls: string;
  /** tag, data-action, and its name (aria-label, title or text) */
  what: string;
  /** the focused task row's title and whether its check box has the focus */
  row: string | null;
  check: boolean;
  /** the focused board card's title and column */
  card: string | null;
  column: string | null;
  project: string | null;
  /** the focused project card is the one the detail shows */
  shown: boolean;
  category: string | null;
  note: string | null;
  editor: boolean;
}

/**
 * The name of an element by what it is, in the page's script: its label, else its title, else the
 * title part of a card or row (never its relative time, which moves with the clock and with each
 * save), else its text.
 */
const NAME_OF = `(el) => el.getAttribute('aria-label') ?? el.getAttribute('title') ??
  ((el.querySelector('.card-title, .task-title') ?? el).textContent || '').trim().slice(0, 40)`;

/** Reads what holds the focus now. */
export function focusNow(driver: WebDriver): Promise<Focus> {
  return driver.executeScript<Focus>(
    `const a = document.activeElement;
     const pick = (sel, part) => (a && a.matches(sel) ? (a.querySelector(part)?.textContent ?? null) : null);
     const name = a ? (${NAME_OF})(a) : '';
     return {
       body: a === null || a === document.body,
       danger: !!a && a.matches('.btn-danger, .delete, [data-action="delete"]'),
       inDialog: !!a?.closest('[role="dialog"]'),
       dialogs: document.querySelectorAll('[role="dialog"]').length,
       landmark: !!a?.matches('[data-focus-landmark]'),
       cls: typeof a?.className === 'string' ? a.className : '',
       what: a ? [a.tagName.toLowerCase(), a.dataset.action ?? '', name].join(' ') : '',
       row: a?.closest('.task-row')?.querySelector('.task-title')?.textContent ?? null,
       check: !!a?.matches('.task-row .check'),
       card: pick('.board .card', '.card-title'),
       column: a?.closest('.column')?.dataset.column ?? null,
       project: pick('.project-card', '.card-title .text'),
       shown: !!a?.matches('.project-card') && a.dataset.projectId === document.querySelector('.project-detail')?.dataset.projectId,
       category: pick('.category-sidebar .item', '.name'),
       note: pick('.note-rows .card', '.card-title .text'),
       editor: !!a?.closest('.body-input'),
     };`,
  );
}

/**
 * The focused element as a stop of a walk: numbered the first time it is met (two stops may bear
 * the same name), its tag and its name.
 */
export function stopNow(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>(
    `const a = document.activeElement;
     a.__stop ??= (window.__stops = (window.__stops ?? 0) + 1);
     return a.__stop + ' ' + a.tagName.toLowerCase() + ' ' + (${NAME_OF})(a);`,
  );
}

/**
 * Closes every toast and waits until none is drawn: a walk of Tab stops that ends past the page's
 * last control would otherwise meet the close buttons of the start's notices (the season's end
 * among them, on the days before it), which come and go with the date.
 */
export async function closeToasts(driver: WebDriver): Promise<void> {
  await eventually(
    () =>
      driver.executeScript<number>(
        `for (const b of document.querySelectorAll('.stack .toast button')) b.click();
         return document.querySelectorAll('.stack .toast').length;`,
      ),
    (left) => left === 0,
    30_000,
    'toasts still drawn',
  );
}

/**
 * Clicks the card of the note titled `title` in the notes list, scrolling the list on until it is
 * drawn (the list draws only the rows in view, and a note keeps its place when nothing saves it).
 */
export async function clickNoteCard(driver: WebDriver, title: string): Promise<void> {
  await eventually(
    () =>
      driver.executeScript<boolean>(
        `const card = [...document.querySelectorAll('.note-rows .card')].find((c) => c.querySelector('.card-title .text')?.textContent === arguments[0]);
         if (card) card.click();
         let s = document.querySelector('.note-rows');
         while (s && !(s.scrollHeight > s.clientHeight && /auto|scroll/.test(getComputedStyle(s).overflowY))) s = s.parentElement;
         if (!card && s) s.scrollTop = s.scrollTop + s.clientHeight >= s.scrollHeight - 1 ? 0 : s.scrollTop + s.clientHeight / 2;
         return !!card;`,
        title,
      ),
    (found) => found,
  );
}

/** A file's text, or "" while it does not exist. */
export function readText(path: string): string {
  return existsSync(path) ? readFileSync(path, 'utf8') : '';
}

/**
 * The text the note body's editor shows, from its drawn lines: the whole body while it fits the
 * editor's view (a longer one is read back through note_get).
 */
export function editorText(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>(
    `const lines = document.querySelectorAll('.note-editor .body-input .cm-line');
     return [...lines].map((l) => (l.querySelector('.cm-placeholder') ? '' : l.textContent)).join('\\n');`,
  );
}

/** The app's X display as a user meets it: real keys and pointer through xdotool. */
export interface Desktop {
  /** Presses keys by their X names ("ctrl+End", "Return", "shift+Tab"), one after another. */
  key(...keys: string[]): Promise<void>;
  /** Types text as key presses, in any script. */
  type(text: string): Promise<void>;
  /** Presses the left button at `from` and lets go at `to` (the window's pixels), moving in steps. */
  drag(from: { x: number; y: number }, to: { x: number; y: number }): Promise<void>;
  /** Clicks at a point of the window, in its pixels. */
  click(at: { x: number; y: number }): Promise<void>;
  /** Moves the pointer to a point of the window, in its pixels. */
  hover(at: { x: number; y: number }): Promise<void>;
}

const xdotool = promisify(execFile);

/** Focuses the app's main window on its display and answers a Desktop on it. */
export async function desktop(app: App): Promise<Desktop> {
  const env = { ...process.env, DISPLAY: app.display };
  const run = async (...args: string[]) => (await xdotool('xdotool', args, { env, timeout: 30_000 })).stdout;
  const win = mainWindow(app);
  await run('windowfocus', '--sync', win);
  const geometry = await run('getwindowgeometry', '--shell', win);
  const x0 = Number(/X=(\d+)/.exec(geometry)?.[1] ?? 0);
  const y0 = Number(/Y=(\d+)/.exec(geometry)?.[1] ?? 0);
  const xmodmap = async (...args: string[]) => (await xdotool('xmodmap', args, { env, timeout: 30_000 })).stdout;
  // the keys the display leaves without a symbol
  const spare = [...(await xmodmap('-pke')).matchAll(/^keycode\s+(\d+)\s*=\s*$/gm)].map((m) => Number(m[1])).filter((key) => key > 8);
  const move = (p: { x: number; y: number }) => run('mousemove', String(Math.round(x0 + p.x)), String(Math.round(y0 + p.y)));
  return {
    key: async (...keys) => void (await run('key', '--delay', '40', ...keys)),
    type: async (text) => {
      // Letters beyond the keymap get spare keys of their own first (two to a key, the second
      // with Shift): xdotool's own way, a key mapped and unmapped around each press, now and then
      // loses the letter to the window. The display has few spare keys: each text maps its own.
      const extra = [...new Set(text)].filter((c) => c.codePointAt(0)! > 0x7e);
      const sym = (c: string) => `U${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`;
      const lines = spare
        .slice(0, Math.ceil(extra.length / 2))
        .map((key, i) => `keycode ${key} = ${extra.slice(2 * i, 2 * i + 2).map(sym).join(' ')}`);
      if (lines.length > 0) {
        await xmodmap(...lines.flatMap((line) => ['-e', line]));
        await sleep(100);
      }
      await run('type', '--delay', '60', '--', text);
    },
    click: async (at) => {
      await move(at);
      await run('click', '1');
    },
    hover: async (at) => void (await move(at)),
    drag: async (from, to) => {
      await move(from);
      await run('mousedown', '1');
      for (let i = 1; i <= 8; i++) {
        await move({ x: from.x + ((to.x - from.x) * i) / 8, y: from.y + ((to.y - from.y) * i) / 8 });
        await sleep(30);
      }
      await run('mouseup', '1');
    },
  };
}
