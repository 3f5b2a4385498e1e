// Quote rotation with its stored index, and the time-of-day greeting.
import { describe, expect, it } from 'vitest';
import { GreetingQuotes, QUOTE_INDEX_KEY, QuotePicker, greetingKeyForHour, type QuoteStorage } from './quotes';

class MemoryStorage implements QuoteStorage {
  map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

/** A random source that answers the given values in turn and records each range asked. */
function scripted(values: number[]) {
  const ranges: number[] = [];
  const random = (n: number) => {
    ranges.push(n);
    return values.shift() ?? 0;
  };
  return { random, ranges };
}

describe('quote rotation', () => {
  it('holds the sixteen quotes in their topics', () => {
    expect(GreetingQuotes).toHaveLength(16);
    expect(GreetingQuotes.map((q) => q.topic)).toEqual([
      ...Array(4).fill('Growth'),
      ...Array(4).fill('Resilience'),
      ...Array(4).fill('Business'),
      ...Array(4).fill('Focus'),
    ]);
    expect(GreetingQuotes[15].text).toBe('One completed priority is worth more than ten unfinished intentions.');
  });

  it('never shows the same quote twice in a row, and records each index', () => {
    const storage = new MemoryStorage();
    const picker = new QuotePicker(() => storage);
    let last = picker.nextIndex();
    for (let i = 0; i < 200; i++) {
      const next = picker.nextIndex();
      expect(next).not.toBe(last);
      expect(storage.getItem(QUOTE_INDEX_KEY)).toBe(String(next));
      last = next;
    }
  });

  it('steps past the last index by 1 + R, wrapping, with R in 0..14', () => {
    const storage = new MemoryStorage();
    storage.setItem(QUOTE_INDEX_KEY, '15');
    const { random, ranges } = scripted([14, 0]);
    const picker = new QuotePicker(() => storage, random);
    expect(picker.nextIndex()).toBe(14); // (15 + 1 + 14) mod 16
    expect(picker.nextIndex()).toBe(15);
    expect(ranges).toEqual([15, 15]);
  });

  it.each(['16', '-1', 'abc', '', '3.5', ' 3'])('ignores a stored %j and draws from all 16', (stored) => {
    const storage = new MemoryStorage();
    storage.setItem(QUOTE_INDEX_KEY, stored);
    const { random, ranges } = scripted([7]);
    expect(new QuotePicker(() => storage, random).nextIndex()).toBe(7);
    expect(ranges).toEqual([16]);
  });

  it('survives a restart through the storage', () => {
    const storage = new MemoryStorage();
    const first = new QuotePicker(() => storage, () => 9).nextIndex();
    const { random, ranges } = scripted([0]);
    expect(new QuotePicker(() => storage, random).nextIndex()).toBe((first + 1) % 16);
    expect(ranges).toEqual([15]);
  });

  it('still avoids repeats within the page when the storage fails', () => {
    const broken: QuoteStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    const picker = new QuotePicker(() => broken, () => 0);
    expect(picker.nextIndex()).toBe(0);
    expect(picker.nextIndex()).toBe(1);
    expect(new QuotePicker(() => null, () => 4).pick()).toBe(GreetingQuotes[4]);
  });
});

describe('greeting by time of day', () => {
  it.each([
    [0, 'greeting.morning'],
    [10, 'greeting.morning'],
    [11, 'greeting.afternoon'],
    [17, 'greeting.afternoon'],
    [18, 'greeting.evening'],
    [23, 'greeting.evening'],
  ])('hour %d greets with %s', (hour, key) => {
    expect(greetingKeyForHour(hour)).toBe(key);
  });
});
