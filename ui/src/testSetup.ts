// Runs before every page unit file: nothing a test decides may rest on how fast the machine is.
import { vi } from 'vitest';
import { renderTiming } from './notes/renderTiming';

// Every render takes no time unless a test says otherwise: on a loaded machine a preview would
// otherwise start waiting for a pause in typing.
renderTiming.now = () => 0;

// `vi.waitFor` gives up after one second by default; a loaded machine can take longer to reach a
// state that comes for sure. The wait only lasts as long as the state takes to come.
const MIN_WAIT_MS = 30_000;
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) => {
  const given = typeof options === 'number' ? { timeout: options } : (options ?? {});
  return waitFor(callback, { ...given, timeout: Math.max(given.timeout ?? 0, MIN_WAIT_MS) });
}) as typeof vi.waitFor;

// jsdom lays nothing out and has no client rects for ranges, which the body's editor measures
// its lines with after each change: none is an answer it copes with.
if (typeof Range !== 'undefined' && !Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}
