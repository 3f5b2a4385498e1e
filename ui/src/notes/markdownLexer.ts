// The page's side of the lexing worker. One body is prepared at a time and only the
// newest waiting one follows it, so a burst of keys costs one preparation more, not one
// per key. A worker busy too long with a body already replaced is ended and a new one
// started. Where no worker can run (no Worker, a failed start or load) it answers null
// and the caller prepares the body in place.
import type { Prepared } from './markdownLex';

/** A worker still on a replaced body after this long is ended (an imported body can take seconds). */
const STALE_MS = 1000;

/** The prepared body; null when no worker runs; 'replaced' when a newer body came first. */
export type Answer = { prepared: Prepared | null } | null | 'replaced';

interface Job {
  id: number;
  body: string;
  nonce: string;
  resolve: (answer: Answer) => void;
}

/** How the page starts a worker; a test hands in its own. */
export const lexerWorker = {
  create: (): Worker => new Worker(new URL('./markdownWorker.ts', import.meta.url), { type: 'module' }),
  now: (): number => performance.now(),
};

let worker: Worker | null = null;
let broken = typeof Worker === 'undefined';
let running: (Job & { since: number }) | null = null;
let waiting: Job | null = null;
let nextId = 1;

function fail(): void {
  // A worker that cannot load or throws: bodies are prepared in place from now on.
  broken = true;
  worker?.terminate();
  worker = null;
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
  if (running || !waiting) return;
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
      worker?.terminate();
      worker = null;
      running.resolve('replaced');
      running = null;
    }
    next();
  });
}

/** Whether bodies go to the worker (false in a page without workers, or after one failed). */
export function workerAvailable(): boolean {
  return !broken;
}

/** For tests: forget the worker and whether one could run. */
export function resetLexer(available: boolean): void {
  worker?.terminate();
  worker = null;
  running = waiting = null;
  broken = !available;
}
