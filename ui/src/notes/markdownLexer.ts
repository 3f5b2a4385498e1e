// The page's side of the lexing worker. One body is prepared at a time and only the
// newest waiting one follows it, so a burst of keys costs one preparation more, not one
// per key. A worker busy too long with a body already replaced is ended and a new one
// started. Where no worker can run (no Worker, a failed start or load) it answers null
// and the caller prepares the body in place. A worker left idle is ended (it holds
// the last body and its tokens) and started again by the next body.
import type { Prepared } from './markdownLex';

/** A worker still on a replaced body after this long is ended (an imported body can take seconds). */
const STALE_MS = 1000;
/** An idle worker is ended after this long: longer than a pause in typing, which keeps its tokens. */
export const IDLE_MS = 60_000;

/** The prepared body; null when no worker runs; 'replaced' when a newer body came first. */
export type Answer = { prepared: Prepared | null } | null | 'replaced';

interface Job {
  id: number;
  body: string;
  nonce: string;
  resolve: (answer: Answer) => void;
}

/** How the page starts a worker, its clock and its idle timer; a test hands in its own. */
export const lexerWorker = {
  create: (): Worker => new Worker(new URL('./markdownWorker.ts', import.meta.url), { type: 'module' }),
  now: (): number => performance.now(),
  later: (run: () => void, ms: number): (() => void) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

let worker: Worker | null = null;
let broken = typeof Worker === 'undefined';
let running: (Job & { since: number }) | null = null;
let waiting: Job | null = null;
let nextId = 1;
let cancelIdle: (() => void) | null = null;

function end(): void {
  cancelIdle?.();
  cancelIdle = null;
  worker?.terminate();
  worker = null;
}

function fail(): void {
  // A worker that cannot load or throws: bodies are prepared in place from now on.
  broken = true;
  end();
  const jobs = [running, waiting];
  running = waiting = null;
  for (const job of jobs) job?.resolve(null);
}

function start(): Worker | null {
  if (worker || broken) return worker;
  try {
    worker = lexerWorker.create();
  } catch {
    broken = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<{ id: number; prepared: Prepared | null }>) => {
    if (!running || event.data.id !== running.id) return;
    const done = running;
    running = null;
    done.resolve({ prepared: event.data.prepared });
    next();
  };
  worker.onerror = fail;
  worker.onmessageerror = fail;
  return worker;
}

function next(): void {
  if (running) return;
  if (!waiting) {
    if (worker && !cancelIdle) cancelIdle = lexerWorker.later(end, IDLE_MS);
    return;
  }
  cancelIdle?.();
  cancelIdle = null;
  const w = start();
  const job = waiting;
  waiting = null;
  if (!w) return job.resolve(null);
  running = { ...job, since: lexerWorker.now() };
  w.postMessage({ id: job.id, body: job.body, nonce: job.nonce });
}

/** The body prepared by the worker, its task boxes marked with `nonce`. */
export function prepareInWorker(body: string, nonce: string): Promise<Answer> {
  if (broken) return Promise.resolve(null);
  return new Promise((resolve) => {
    waiting?.resolve('replaced');
    waiting = { id: nextId++, body, nonce, resolve };
    if (running && lexerWorker.now() - running.since > STALE_MS) {
      end();
      running.resolve('replaced');
      running = null;
    }
    next();
  });
}

/** Ends the worker now, when no screen needs it; the next body starts another. */
export function stopLexer(): void {
  end();
  const jobs = [running, waiting];
  running = waiting = null;
  for (const job of jobs) job?.resolve('replaced');
}

/** Whether bodies go to the worker (false in a page without workers, or after one failed). */
export function workerAvailable(): boolean {
  return !broken;
}

/** For tests: forget the worker and whether one could run. */
export function resetLexer(available: boolean): void {
  end();
  running = waiting = null;
  broken = !available;
}
