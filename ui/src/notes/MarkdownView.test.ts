import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const openUrl = vi.fn(async (_url: string) => undefined);
vi.mock('../lib/ipc', async (original) => ({ ...(await original<object>()), openUrl: (url: string) => openUrl(url) }));

import MarkdownView from './MarkdownView.svelte';
import { toasts } from '../shared/toasts.svelte';
import { reactiveProps } from '../shared/testProps.svelte';
import { renderMarkdown } from './markdown';
import { renderTiming } from './renderTiming';
import { prepareBody } from './markdownLex';
import { lexerWorker, resetLexer } from './markdownLexer';

let mounted: ReturnType<typeof mount>[] = [];
beforeEach(() => {
  openUrl.mockClear();
  toasts.items.splice(0);
});
afterEach(async () => {
  for (const c of mounted) await unmount(c);
  mounted = [];
  document.body.innerHTML = '';
  vi.useRealTimers();
  renderTiming.now = () => 0;
});

/** Lets one animation frame pass and draws. */
async function nextFrame(): Promise<void> {
  await new Promise((done) => requestAnimationFrame(done));
  flushSync();
}

function render(props: Record<string, unknown>): HTMLElement {
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push(mount(MarkdownView as never, { target, props }));
  flushSync();
  return target.querySelector('.markdown')!;
}

it('hands the body with the ticked line to its host', () => {
  const ontaskbody = vi.fn();
  const view = render({ body: 'x\n\n- [ ] a\n- [x] b', ontaskbody });
  const boxes = view.querySelectorAll<HTMLInputElement>('input[data-task-line]');
  boxes[1].click();
  expect(ontaskbody).toHaveBeenLastCalledWith('x\n\n- [ ] a\n- [ ] b');
  boxes[0].click();
  expect(ontaskbody).toHaveBeenLastCalledWith('x\n\n- [x] a\n- [x] b');
  // the box keeps the body's state until the host renders the new body
  expect(boxes[0].checked).toBe(false);
});

it('opens links through the opener and never follows them', () => {
  const view = render({ body: '[a](https://x.example/p) <a>plain</a>' });
  const link = view.querySelector('a[href]') as HTMLAnchorElement;
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  link.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(true);
  expect(openUrl).toHaveBeenCalledWith('https://x.example/p');
  (view.querySelector('a:not([href])') as HTMLElement).click();
  expect(openUrl).toHaveBeenCalledTimes(1);
});

it('copies a code block and shows that it did', async () => {
  vi.useFakeTimers();
  const writeText = vi.fn(async (_t: string) => undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  const view = render({ body: '```\nnpm ci\n```' });
  const button = view.querySelector<HTMLButtonElement>('.code-copy')!;
  button.click();
  await vi.advanceTimersByTimeAsync(0);
  expect(writeText).toHaveBeenCalledWith('npm ci\n');
  expect(button.textContent).toBe('Đã sao chép');
  await vi.advanceTimersByTimeAsync(1500);
  expect(button.textContent).toBe('Sao chép');
});

it('says so when the clipboard refuses', async () => {
  Object.defineProperty(navigator, 'clipboard', {
    value: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) },
    configurable: true,
  });
  const view = render({ body: '```\nx\n```' });
  view.querySelector<HTMLButtonElement>('.code-copy')!.click();
  await vi.waitFor(() => expect(toasts.items.map((t) => t.message)).toEqual(['Không sao chép được']));
});

it('shows a slow body again once typing pauses and never ticks a box of an older rendering', async () => {
  vi.useFakeTimers();
  let clock = 0;
  renderTiming.now = () => (clock += 60); // every render looks 60 ms long
  const ontaskbody = vi.fn();
  const props = reactiveProps({ body: '- [ ] a', ontaskbody });
  const view = render(props);
  expect(view.querySelectorAll('input[data-task-line]')).toHaveLength(1);
  props.body = 'x\n- [ ] a\n- [ ] b';
  flushSync();
  await vi.advanceTimersByTimeAsync(299);
  expect(view.querySelectorAll('input[data-task-line]')).toHaveLength(1);
  // a tick on the stale box (line 0) would flip the wrong line: the preview catches up instead
  view.querySelector<HTMLInputElement>('input[data-task-line]')!.click();
  flushSync();
  expect(ontaskbody).not.toHaveBeenCalled();
  expect([...view.querySelectorAll<HTMLInputElement>('input[data-task-line]')].map((b) => b.dataset.taskLine)).toEqual(['1', '2']);
  view.querySelectorAll<HTMLInputElement>('input[data-task-line]')[1].click();
  expect(ontaskbody).toHaveBeenCalledWith('x\n- [ ] a\n- [x] b');
  props.body = 'y';
  flushSync();
  expect(view.textContent!.trim()).not.toBe('y');
  await vi.advanceTimersByTimeAsync(300);
  expect(view.textContent!.trim()).toBe('y');
});

describe('edits render only the blocks they change', () => {
  const FOLDER = '/d/attachments';
  // Each body follows the one before in the same view; the view must show what a whole render shows.
  const steps: { name: string; body: string }[] = [
    { name: 'first body', body: '# T\n\npara one\n\n- [ ] a\n- [x] b\n\n```\ncode\n```\n\n[r][ref]\n\n[ref]: https://one.example/' },
    { name: 'a word changed in one block', body: '# T\n\npara two\n\n- [ ] a\n- [x] b\n\n```\ncode\n```\n\n[r][ref]\n\n[ref]: https://one.example/' },
    { name: 'lines added above the task boxes', body: '# T\n\nnew\n\nlines\n\npara two\n\n- [ ] a\n- [x] b\n\n```\ncode\n```\n\n[r][ref]\n\n[ref]: https://one.example/' },
    { name: 'a reference changed far from its link', body: '# T\n\nnew\n\nlines\n\npara two\n\n- [ ] a\n- [x] b\n\n```\ncode\n```\n\n[r][ref]\n\n[ref]: https://two.example/' },
    { name: 'blocks moved and repeated', body: '```\ncode\n```\n\n# T\n\n# T\n\n- [ ] a\n- [x] b\n\n[r][ref]\n\n[ref]: https://two.example/' },
    { name: 'boxes that can no longer be paired', body: '# T\n\n- [ ] a\n- [x] b\n\n* [ ] c\n  [ ] d' },
    { name: 'every block gone', body: '' },
    { name: 'back again', body: '# T\n\n- [ ] a' },
  ];

  it('shows at every step what a whole render shows', () => {
    const props = reactiveProps({ body: steps[0].body, folder: FOLDER, ontaskbody: vi.fn() });
    const view = render(props);
    for (const step of steps) {
      props.body = step.body;
      flushSync();
      expect(view.innerHTML, step.name).toBe(renderMarkdown(step.body, FOLDER));
    }
  });

  it('keeps the nodes of the untouched blocks, and their boxes flip their moved lines', () => {
    const ontaskbody = vi.fn();
    const props = reactiveProps({ body: steps[1].body, folder: FOLDER, ontaskbody });
    const view = render(props);
    const heading = view.querySelector('h1');
    const list = view.querySelector('ul');
    const para = [...view.querySelectorAll('p')].find((p) => p.textContent === 'para two');
    props.body = steps[2].body;
    flushSync();
    expect(view.querySelector('h1')).toBe(heading);
    expect(view.querySelector('ul')).toBe(list);
    expect([...view.querySelectorAll('p')].find((p) => p.textContent === 'para two')).toBe(para);
    view.querySelectorAll<HTMLInputElement>('input[data-task-line]')[1].click();
    expect(ontaskbody).toHaveBeenLastCalledWith(steps[2].body.replace('- [x] b', '- [ ] b'));
  });

  it('renders every block of a body whose raw HTML swallows the marks between blocks, and no forged box', () => {
    const props = reactiveProps({ body: 'x', folder: FOLDER });
    const view = render(props);
    props.body = '<blockquote>\n\n# after\n\n- [ ] a\n\n<input type="checkbox" data-orvane-box="0:0">\n\ntail';
    flushSync();
    expect(view.querySelector('h1')?.textContent).toBe('after');
    expect(view.textContent).toContain('tail');
    expect([...view.querySelectorAll<HTMLInputElement>('input')].map((b) => b.dataset.taskLine)).toEqual(['4']);
  });
});

it('shows the top of a long body at once and the rest in the following frames, in order', async () => {
  const paragraphs = Array.from({ length: 150 }, (_, i) => `P${i} ${'text '.repeat(300)}`);
  const view = render({ body: paragraphs.join('\n\n') });
  const shown = () => [...view.querySelectorAll('p')].map((p) => p.textContent!.split(' ')[0]);
  const first = shown();
  expect(first.length).toBeGreaterThan(0);
  expect(first.length).toBeLessThan(150);
  expect(first).toEqual(paragraphs.slice(0, first.length).map((_, i) => `P${i}`));
  await vi.waitFor(() => expect(shown()).toEqual(paragraphs.map((_, i) => `P${i}`)));
});

describe('a long body goes through the worker', () => {
  /** The bodies sent to the fake worker, answered when the test says. */
  let held: { id: number; body: string; nonce: string }[];
  let worker: { onmessage: ((e: MessageEvent) => void) | null; onerror: (() => void) | null } | null;
  const create = lexerWorker.create;
  const long = (n: number) => `${Array.from({ length: n }, (_, i) => `## S${i}\n\n${'word '.repeat(40)}`).join('\n\n')}\n\n- [ ] task\n`;

  beforeEach(() => {
    held = [];
    worker = null;
    lexerWorker.create = () => {
      const w = {
        onmessage: null,
        onerror: null,
        onmessageerror: null,
        postMessage: (data: { id: number; body: string; nonce: string }) => held.push(data),
        terminate: () => {},
      };
      worker = w;
      return w as unknown as Worker;
    };
    resetLexer(true);
  });
  afterEach(() => {
    lexerWorker.create = create;
    resetLexer(false);
  });

  function answer(): void {
    const job = held.shift()!;
    worker!.onmessage!({ data: { id: job.id, prepared: prepareBody(job.body, job.nonce) } } as MessageEvent);
  }

  it('shows an edit when its answer comes, and no box of an older rendering ticks meanwhile', async () => {
    const ontaskbody = vi.fn();
    const props = reactiveProps({ body: long(60), ontaskbody });
    const view = render(props);
    // another note shows its top at once, and the whole when the worker answers
    const top = view.querySelectorAll('h2').length;
    expect(top).toBeGreaterThan(0);
    expect(top).toBeLessThan(60);
    await vi.waitFor(() => expect(held).toHaveLength(1));
    answer();
    await vi.waitFor(() => expect(view.querySelectorAll('h2')).toHaveLength(60));
    const box = () => view.querySelector<HTMLInputElement>('input[data-task-line]')!;
    expect(props.body.split('\n')[Number(box().dataset.taskLine)]).toBe('- [ ] task');

    props.body = `${props.body}\nnew line`;
    flushSync();
    box().click();
    expect(ontaskbody).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(held).toHaveLength(1));
    answer();
    await vi.waitFor(() => expect(view.textContent).toContain('new line'));
    box().click();
    expect(ontaskbody).toHaveBeenCalledWith(props.body.replace('- [ ] task', '- [x] task'));
  });

  it('shows another long note in the frame after the one its editor takes, and whole without the worker', async () => {
    const props = reactiveProps({ body: long(60), noteId: 'a' });
    const view = render(props);
    const before = view.innerHTML;
    props.body = `# Other\n\n${'other '.repeat(2000)}`;
    props.noteId = 'b';
    flushSync();
    expect(view.innerHTML).toBe(before);
    await nextFrame();
    expect(view.querySelector('h2')).toBeNull();
    expect(view.querySelector('h1')?.textContent).toBe('Other');
    expect(held).toEqual([]);
  });

  // The note's id tells an edit from another note, whatever the texts share.
  const others = [
    {
      name: 'another note that starts like the shown one shows its own top at once',
      next: (body: string) => `${body.slice(0, body.indexOf('## S1'))}## T1\n\n${'other '.repeat(2000)}`,
      id: 'b',
      shown: ['S0', 'T1'],
    },
    {
      name: 'an edit that replaces the whole text keeps the shown blocks until the worker answers',
      next: () => long(70).replaceAll('## S', '## U'),
      id: 'a',
      shown: Array.from({ length: 60 }, (_, i) => `S${i}`),
    },
  ];
  for (const c of others) {
    it(c.name, async () => {
      const props = reactiveProps({ body: long(60), noteId: 'a' });
      const view = render(props);
      await vi.waitFor(() => expect(held).toHaveLength(1));
      answer();
      await vi.waitFor(() => expect(view.querySelectorAll('h2')).toHaveLength(60));
      // as the editor does: the next note's id first, its body once loaded
      props.noteId = c.id;
      flushSync();
      props.body = c.next(props.body);
      flushSync();
      await nextFrame();
      expect([...view.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(c.shown);
    });
  }

  it('shows an edit in place when the worker fails', async () => {
    const props = reactiveProps({ body: long(60) });
    const view = render(props);
    props.body = `${props.body}\n## Added`;
    flushSync();
    await vi.waitFor(() => expect(held).toHaveLength(1));
    worker!.onerror!();
    await vi.waitFor(() => expect(view.querySelectorAll('h2')).toHaveLength(61));
  });
});

describe('another long note: the first screen first, the rest a slice per frame', () => {
  /** The animation frames asked for, run when the test says. */
  let frames: FrameRequestCallback[];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal('cancelAnimationFrame', () => {});
  });
  afterEach(() => vi.unstubAllGlobals());

  /** Runs the frames asked for so far, then lets the tasks they started end. */
  async function nextFrame(): Promise<void> {
    const now = frames.splice(0);
    for (const f of now) f(0);
    for (let i = 0; i < 3; i++) await new Promise((done) => setTimeout(done, 0));
  }

  // sections of about 1 KB: a heading, a paragraph, a task and code
  const section = (i: number, name = 'S') => `## ${name}${i}\n\n${'word '.repeat(150)}\n\n- [ ] task ${i}\n\n\`\`\`\ncode ${i}\n\`\`\``;
  const long = (n: number, name = 'S') => Array.from({ length: n }, (_, i) => section(i, name)).join('\n\n');
  const headings = (view: HTMLElement) => [...view.querySelectorAll('h2')].map((h) => h.textContent);

  it('shows the top at once and grows in order until it is what a whole render shows', async () => {
    const body = long(200);
    const all = Array.from({ length: 200 }, (_, i) => `S${i}`);
    const ontaskbody = vi.fn();
    const view = render({ body, ontaskbody });
    const steps = [headings(view)];
    for (let i = 0; i < 400 && frames.length > 0; i++) {
      await nextFrame();
      steps.push(headings(view));
    }
    expect(steps[0].length).toBeGreaterThan(0);
    for (const [i, shown] of steps.entries()) {
      // always the note's first blocks, never a gap, a few more each frame
      expect(shown, `frame ${i}`).toEqual(all.slice(0, shown.length));
      expect(shown.length - (steps[i - 1]?.length ?? 0), `frame ${i}`).toBeLessThan(20);
    }
    expect(view.innerHTML).toBe(renderMarkdown(body));
    // the boxes name their lines in the whole body
    view.querySelectorAll<HTMLInputElement>('input[data-task-line]')[150].click();
    expect(ontaskbody).toHaveBeenCalledWith(body.replace('- [ ] task 150', '- [x] task 150'));
  });

  it('drops the work left of a note once another is shown', async () => {
    const props = reactiveProps({ body: long(200, 'A'), noteId: 'a' });
    const view = render(props);
    await nextFrame();
    props.body = long(30, 'B');
    props.noteId = 'b';
    flushSync();
    for (let i = 0; i < 100 && frames.length > 0; i++) await nextFrame();
    expect(headings(view)).toEqual(Array.from({ length: 30 }, (_, i) => `B${i}`));
    expect(view.innerHTML).toBe(renderMarkdown(props.body));
  });
});
