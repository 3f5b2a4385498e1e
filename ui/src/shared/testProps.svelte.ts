import { afterEach } from 'vitest';
import { mount, unmount } from 'svelte';

// Props that a unit test can change after mounting a component.
export function reactiveProps<T extends Record<string, unknown>>(initial: T): T {
  const props = $state(initial);
  return props;
}

// One mounted component at a time: after each test it is unmounted, the body emptied and
// `reset` run (mocks, toasts), so no test sees what the one before left behind.
export function mountPerTest(reset: () => void = () => {}) {
  let current: ReturnType<typeof mount> | null = null;
  const clear = () => {
    // without outros the unmount is done at once: its promise only tells when outros end
    if (current) void unmount(current);
    current = null;
    document.body.innerHTML = '';
  };
  afterEach(() => {
    clear();
    reset();
  });
  const mountOne = ((component, options) => {
    current = mount(component, options);
    return current;
  }) as typeof mount;
  return { mount: mountOne, clear };
}
