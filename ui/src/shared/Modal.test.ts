import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';

vi.mock('./i18n', async () => (await import('./testTexts')).fixtureI18nModule());

import Modal from './Modal.svelte';
import { openModalCount } from './modalStack';

// jsdom lays nothing out; count every attached element as rendered.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.parentElement;
    },
  });
});

const body = (html: string) => createRawSnippet(() => ({ render: () => html }));
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

const mounted: ReturnType<typeof mount>[] = [];

function open(title: string, props: { dismissible?: boolean; html?: string } = {}) {
  const onclose = vi.fn();
  const target = document.createElement('div');
  document.body.append(target);
  const component = mount(Modal, {
    target,
    props: { title, onclose, dismissible: props.dismissible ?? true, children: body(props.html ?? '<p>text</p>') },
  });
  flushSync();
  mounted.push(component);
  const backdrop = target.querySelector<HTMLElement>('.backdrop')!;
  const panel = target.querySelector<HTMLElement>('.panel')!;
  return { component, onclose, backdrop, panel, target };
}

// Unmounting without outros takes effect at once (its promise only tells when outros end), so
// the tests check the focus and the stack right after it.
function close(component: ReturnType<typeof mount>) {
  void unmount(component);
  mounted.splice(mounted.indexOf(component), 1);
  flushSync();
}

function key(k: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) {
  const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

afterEach(async () => {
  for (const c of mounted.splice(0)) await unmount(c);
  document.body.innerHTML = '';
  expect(openModalCount()).toBe(0);
});

describe('Modal stack', () => {
  it('Esc closes only the top dialog, then the lower one once the top is gone', () => {
    const lower = open('Settings');
    const upper = open('Confirm');
    const esc = key('Escape');
    expect(upper.onclose).toHaveBeenCalledTimes(1);
    expect(lower.onclose).not.toHaveBeenCalled();
    expect(esc.defaultPrevented).toBe(true);

    close(upper.component);
    key('Escape');
    expect(lower.onclose).toHaveBeenCalledTimes(1);
  });

  it('a press on the lower backdrop does nothing while another dialog is on top', () => {
    const lower = open('Settings');
    const upper = open('Confirm');
    lower.backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(lower.onclose).not.toHaveBeenCalled();
    upper.backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(upper.onclose).toHaveBeenCalledTimes(1);
  });

  it('only a press on the backdrop itself closes', () => {
    const dialog = open('One');
    dialog.panel.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(dialog.onclose).not.toHaveBeenCalled();
  });

  it('a dialog that is not dismissible ignores Esc and the backdrop and disables its close button', () => {
    const dialog = open('Busy', { dismissible: false });
    const esc = key('Escape');
    dialog.backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(dialog.onclose).not.toHaveBeenCalled();
    expect(esc.defaultPrevented).toBe(false);
    const closeBtn = dialog.panel.querySelector<HTMLButtonElement>('.close-btn')!;
    expect(closeBtn.disabled).toBe(true);
    expect(closeBtn.getAttribute('aria-label')).toBe('Đóng');
  });

  it('stops Esc from reaching later listeners', () => {
    const later = vi.fn();
    open('One');
    window.addEventListener('keydown', later);
    key('Escape');
    window.removeEventListener('keydown', later);
    expect(later).not.toHaveBeenCalled();
  });
});

describe('Modal focus', () => {
  it('focuses the autofocus element, keeps Tab inside and gives the focus back on close', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const dialog = open('Form', {
      html: '<div><button id="a">A</button><input id="b" data-modal-autofocus /><button id="c">C</button></div>',
    });
    await frame();
    const [a, b, c] = ['a', 'b', 'c'].map((id) => dialog.panel.querySelector<HTMLElement>(`#${id}`)!);
    expect(document.activeElement).toBe(b);

    c.focus();
    expect(key('Tab', {}, c).defaultPrevented).toBe(true);
    // the header's close button is the first focusable element of the panel
    const first = dialog.panel.querySelector<HTMLElement>('.close-btn')!;
    expect(document.activeElement).toBe(first);
    expect(key('Tab', { shiftKey: true }, first).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(c);
    a.focus();
    expect(key('Tab', {}, a).defaultPrevented).toBe(false);

    // Shift+Tab as WebKitGTK reports it: no key name, only the physical key
    const unnamed = { key: 'Unidentified', code: 'Tab', shiftKey: true };
    first.focus();
    expect(key('Unidentified', unnamed, first).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(c);
    c.focus();
    expect(key('Unidentified', { ...unnamed, shiftKey: false }, c).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(first);
    // an unnamed key that is not Tab does nothing
    expect(key('Unidentified', { code: 'KeyQ', shiftKey: true }, first).defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(first);

    close(dialog.component);
    expect(document.activeElement).toBe(opener);
  });

  it('gives the focus on close to its opener drawn anew while it was open, not to the body', async () => {
    const list = document.createElement('ul');
    const row = () => '<li data-id="p1"><button data-action="restore">Restore</button><button class="btn btn-danger" data-action="purge">Purge</button></li>';
    list.innerHTML = row();
    document.body.append(list);
    list.querySelector<HTMLElement>('[data-action="purge"]')!.focus();
    const dialog = open('Confirm');
    await frame();
    // the list reloads under the dialog
    list.innerHTML = row();
    close(dialog.component);
    expect(document.activeElement).toBe(list.querySelector('[data-action="restore"]'));
  });

  it.each([
    ['the first field, not a button before it', '<button id="x">X</button><input id="want" /><select></select>'],
    ['the first control of the body when it has no field', '<p>text</p><button id="want">B</button>'],
    ['the marked element over the first field', '<input /><button id="want" data-modal-autofocus>Ok</button>'],
  ])('opens with the focus on %s, never on the close button', async (_, html) => {
    const dialog = open('Form', { html: `<div>${html}</div>` });
    await frame();
    expect(document.activeElement).toBe(dialog.panel.querySelector('#want'));
  });

  it('draws a dialog opened later above the earlier ones, wherever it sits in the page', () => {
    const first = open('Trash');
    const second = open('Promotion');
    // the later one placed before the earlier one in the document
    document.body.prepend(second.target);
    const z = (d: { backdrop: HTMLElement }) => Number(d.backdrop.style.zIndex);
    expect(z(second)).toBeGreaterThan(z(first));
    close(first.component);
    const third = open('Confirm');
    expect(z(third)).toBeGreaterThan(z(second));
  });

  it.each([
    ['Esc', (d: ReturnType<typeof open>) => key('Escape')],
    ['the close button', (d: ReturnType<typeof open>) => d.panel.querySelector<HTMLElement>('.close-btn')!.click()],
    ['the backdrop', (d: ReturnType<typeof open>) => d.backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
  ])('closed by %s, it first takes the focus from its field, so the field can commit', async (_, closeBy) => {
    const dialog = open('Settings', { html: '<input id="name" />' });
    await frame();
    const input = dialog.panel.querySelector<HTMLInputElement>('#name')!;
    expect(document.activeElement).toBe(input);
    const blurred = vi.fn();
    input.addEventListener('blur', blurred);
    dialog.onclose.mockImplementation(() => expect(blurred).toHaveBeenCalledTimes(1));
    closeBy(dialog);
    expect(dialog.onclose).toHaveBeenCalledTimes(1);
  });

  it('keeps the focus on the panel when nothing inside can take it', async () => {
    const dialog = open('Empty', { dismissible: false });
    await frame();
    expect(document.activeElement).toBe(dialog.panel);
    expect(key('Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(dialog.panel);
  });
});
