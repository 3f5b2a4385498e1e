import { describe, expect, it } from 'vitest';
import { isTextEntry, shortcutFor, type ShortcutContext } from './shortcuts';

const base: ShortcutContext = { showing: true, searchText: '', searchFocused: false, dialogOpen: false };

function press(
  init: KeyboardEventInit,
  target: Element = document.body,
  prevented = false,
): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  if (prevented) event.preventDefault();
  Object.defineProperty(event, 'target', { value: target });
  return event;
}

function element(html: string): Element {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector('[data-t]') ?? host.firstElementChild!;
}

describe('frame shortcuts', () => {
  it.each([
    ['1', { ctrlKey: true }, 'projects'],
    ['2', { ctrlKey: true }, 'notes'],
    ['k', { ctrlKey: true }, 'focus-search'],
    ['F', { ctrlKey: true, shiftKey: true }, 'focus-search'],
    ['n', { metaKey: true }, 'new-note'],
    ['P', { ctrlKey: true }, 'new-project'],
    [',', { ctrlKey: true }, 'settings'],
    ['x', { ctrlKey: true }, null],
    ['1', {}, null],
    ['1', { shiftKey: true }, null],
    ['1', { ctrlKey: true, altKey: true }, null],
  ])('%s with %o gives %s', (key, mods, expected) => {
    expect(shortcutFor(press({ key, ...mods }), base)).toBe(expected);
  });

  it.each([
    ['locked or loading', { showing: false }],
    ['a dialog or promotion open', { dialogOpen: true }],
  ])('does nothing while %s', (_name, ctx) => {
    expect(shortcutFor(press({ key: '1', ctrlKey: true }), { ...base, ...ctx })).toBeNull();
  });

  it('leaves a key that a page element already handled', () => {
    expect(shortcutFor(press({ key: 'k', ctrlKey: true }, document.body, true), base)).toBeNull();
  });

  it.each([
    ['a text input', '<input type="text">'],
    ['a search input', '<input type="search">'],
    ['an input without type', '<input>'],
    ['a text area', '<textarea></textarea>'],
    ['a select box', '<select><option>a</option></select>'],
    ['an editable element', '<div contenteditable="true"><p data-t>x</p></div>'],
  ])('does nothing from %s', (_name, html) => {
    const target = element(html);
    expect(isTextEntry(target)).toBe(true);
    expect(shortcutFor(press({ key: 'k', ctrlKey: true }, target), base)).toBeNull();
  });

  it.each([
    ['a button', '<button>b</button>'],
    ['a checkbox', '<input type="checkbox">'],
    ['a non-editable child', '<div contenteditable="false"><span data-t>x</span></div>'],
  ])('works from %s', (_name, html) => {
    expect(shortcutFor(press({ key: '2', ctrlKey: true }, element(html)), base)).toBe('notes');
  });

  it.each([
    ['text in the focused field', { searchText: 'abc', searchFocused: true }, 'clear-search'],
    ['spaces in the focused field', { searchText: '  ', searchFocused: true }, 'clear-search'],
    ['an empty field', { searchText: '', searchFocused: true }, null],
    ['text but the focus elsewhere', { searchText: 'abc', searchFocused: false }, null],
    ['text while locked', { searchText: 'abc', searchFocused: true, showing: false }, null],
  ])('Esc with %s', (_name, ctx, expected) => {
    expect(shortcutFor(press({ key: 'Escape' }, element('<input>')), { ...base, ...ctx })).toBe(expected);
  });
});
