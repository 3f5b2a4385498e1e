/**
 * The clock the Markdown preview times its renders with. Page units pin it (see `testSetup.ts`), so
 * whether the preview waits for a pause in typing never rests on how fast the machine is.
 */
export const renderTiming = { now: (): number => performance.now() };
