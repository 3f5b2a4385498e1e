// For page units: a CommandApi whose commands are looked up, at call time, among those a test
// gave; a command it did not give rejects, so a test never passes on an answer it did not choose.
type Fn = (...args: never[]) => unknown;

export function commandApiProxy(api: () => Record<string, Fn | undefined>): unknown {
  return new Proxy(
    {},
    {
      get: (_target, name: string) => (...args: unknown[]) => {
        const fn = api()[name];
        if (!fn) return Promise.reject(`unexpected command ${name}`);
        return fn(...(args as never[]));
      },
    },
  );
}
