// The page's side of the lexing worker against a fake worker that holds every body until the test answers it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { prepareBody } from './markdownLex';
import { IDLE_MS, lexerWorker, prepareInWorker, resetLexer, stopLexer, workerAvailable, type Answer } from './markdownLexer';

class FakeWorker {
  posted: { id: number; body: string; nonce: string }[] = [];
  ended = false;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  onmessageerror: (() => void) | null = null;
  postMessage(data: { id: number; body: string; nonce: string }) {
    this.posted.push(data);
  }
  terminate() {
    this.ended = true;
  }
  /** Answers the oldest body it was sent. */
  answer() {
    const job = this.posted.shift()!;
    this.onmessage?.({ data: { id: job.id, prepared: prepareBody(job.body, job.nonce) } } as MessageEvent);
  }
}

let workers: FakeWorker[];
let clock: number;
// the idle timers armed and not cancelled, fired by the test
let timers: { run: () => void; ms: number; live: boolean }[];
const create = lexerWorker.create;
const now = lexerWorker.now;
const later = lexerWorker.later;

beforeEach(() => {
  workers = [];
  clock = 0;
  lexerWorker.create = () => {
    const w = new FakeWorker();
    workers.push(w);
    return w as unknown as Worker;
  };
  lexerWorker.now = () => clock;
  timers = [];
  lexerWorker.later = (run, ms) => {
    const timer = { run, ms, live: true };
    timers.push(timer);
    return () => void (timer.live = false);
  };
  resetLexer(true);
});

afterEach(() => {
  lexerWorker.create = create;
  lexerWorker.now = now;
  lexerWorker.later = later;
  resetLexer(false);
});

const liveTimers = () => timers.filter((t) => t.live);

function track(p: Promise<Answer>): { answer?: Answer } {
  const box: { answer?: Answer } = {};
  void p.then((a) => (box.answer = a));
  return box;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('the lexing worker', () => {
  it('prepares one body at a time, and only the newest waiting one after it', async () => {
    const first = track(prepareInWorker('# one', 'n1'));
    const second = track(prepareInWorker('# two', 'n2'));
    const third = track(prepareInWorker('# three', 'n3'));
    await tick();
    expect(second.answer).toBe('replaced');
    expect(workers).toHaveLength(1);
    expect(workers[0].posted.map((p) => p.body)).toEqual(['# one']);
    workers[0].answer();
    await tick();
    expect(first.answer).toEqual({ prepared: prepareBody('# one', 'n1') });
    expect(workers[0].posted.map((p) => p.body)).toEqual(['# three']);
    workers[0].answer();
    await tick();
    expect(third.answer).toEqual({ prepared: prepareBody('# three', 'n3') });
  });

  it('ends a worker still on a replaced body after a second, and starts another', async () => {
    const first = track(prepareInWorker('# one', 'n1'));
    clock = 1001;
    const second = track(prepareInWorker('# two', 'n2'));
    await tick();
    expect(first.answer).toBe('replaced');
    expect(workers[0].ended).toBe(true);
    expect(workers[1].posted.map((p) => p.body)).toEqual(['# two']);
    workers[1].answer();
    await tick();
    expect(second.answer).toEqual({ prepared: prepareBody('# two', 'n2') });
  });

  // Where the worker cannot serve, every body waiting answers null (the caller prepares it in place), and so do later ones.
  const failures: { name: string; fail: () => void }[] = [
    { name: 'a worker that cannot load', fail: () => workers[0].onerror?.() },
    { name: 'an answer that cannot be read', fail: () => workers[0].onmessageerror?.() },
  ];
  it.each(failures)('$name sends bodies back to the page', async ({ fail }) => {
    const first = track(prepareInWorker('# one', 'n1'));
    const second = track(prepareInWorker('# two', 'n2'));
    fail();
    await tick();
    expect(first.answer).toBeNull();
    expect(second.answer).toBeNull();
    expect(workerAvailable()).toBe(false);
    expect(await prepareInWorker('# three', 'n3')).toBeNull();
  });

  it('a worker that cannot be started', async () => {
    lexerWorker.create = () => {
      throw new Error('blocked');
    };
    expect(await prepareInWorker('# one', 'n1')).toBeNull();
    expect(workerAvailable()).toBe(false);
  });

  it('ends an idle worker only once it has answered, and starts another for the next body', async () => {
    const first = track(prepareInWorker('# one', 'n1'));
    expect(liveTimers()).toEqual([]);
    workers[0].answer();
    await tick();
    expect(first.answer).toEqual({ prepared: prepareBody('# one', 'n1') });
    expect(liveTimers().map((t) => t.ms)).toEqual([IDLE_MS]);
    expect(workers[0].ended).toBe(false);
    liveTimers()[0].run();
    expect(workers[0].ended).toBe(true);
    const second = track(prepareInWorker('# two', 'n2'));
    expect(workers).toHaveLength(2);
    workers[1].answer();
    await tick();
    expect(second.answer).toEqual({ prepared: prepareBody('# two', 'n2') });
  });

  it('keeps the worker while bodies keep coming: a new body cancels the idle timer', async () => {
    void prepareInWorker('# one', 'n1');
    workers[0].answer();
    await tick();
    const idle = liveTimers()[0];
    void prepareInWorker('# one and more', 'n2');
    expect(idle.live).toBe(false);
    expect(liveTimers()).toEqual([]);
    expect(workers).toHaveLength(1);
    expect(workers[0].posted.map((p) => p.body)).toEqual(['# one and more']);
  });

  it('stops at once when no screen needs it, settling what it still held', async () => {
    const running = track(prepareInWorker('# one', 'n1'));
    const waiting = track(prepareInWorker('# two', 'n2'));
    stopLexer();
    await tick();
    expect(workers[0].ended).toBe(true);
    expect([running.answer, waiting.answer]).toEqual(['replaced', 'replaced']);
    // a late answer of the ended worker is not taken for the next body
    workers[0].answer();
    const next = track(prepareInWorker('# three', 'n3'));
    await tick();
    expect(next.answer).toBeUndefined();
    workers[1].answer();
    await tick();
    expect(next.answer).toEqual({ prepared: prepareBody('# three', 'n3') });
  });
});
