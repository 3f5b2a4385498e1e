// The greeting's short English quotes and the rule that never shows the same
// one twice in a row, across restarts through the page's local storage.

export interface GreetingQuote {
  topic: string;
  text: string;
}

export const GreetingQuotes: readonly GreetingQuote[] = [
  { topic: 'Growth', text: 'Small improvements, repeated daily, become remarkable results.' },
  { topic: 'Growth', text: 'Build the skills your future challenges will require.' },
  { topic: 'Growth', text: 'Progress begins when curiosity becomes consistent practice.' },
  { topic: 'Growth', text: 'Do not wait to feel ready; readiness grows through action.' },
  { topic: 'Resilience', text: 'A difficult chapter is not the end of the story.' },
  { topic: 'Resilience', text: 'When the plan breaks, keep the purpose and redesign the path.' },
  { topic: 'Resilience', text: 'Strength is built by returning to the work after a hard day.' },
  { topic: 'Resilience', text: 'You only need enough courage for the next useful step.' },
  { topic: 'Business', text: 'Create value clearly, deliver it reliably, and trust will follow.' },
  { topic: 'Business', text: 'A useful product solves one real problem exceptionally well.' },
  { topic: 'Business', text: 'Long-term businesses are built on promises consistently kept.' },
  { topic: 'Business', text: 'Listen closely to the problem before falling in love with a solution.' },
  { topic: 'Focus', text: 'Protect your attention; it is the budget behind every meaningful result.' },
  { topic: 'Focus', text: 'Finish the important work before improving the optional work.' },
  { topic: 'Focus', text: 'Clarity grows when you decide what will not be done today.' },
  { topic: 'Focus', text: 'One completed priority is worth more than ten unfinished intentions.' },
];

export const QUOTE_INDEX_KEY = 'orvane:last-greeting-quote-index';

export interface QuoteStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** A random integer from 0 to n - 1. */
export type RandomInt = (n: number) => number;

const randomInt: RandomInt = (n) => Math.floor(Math.random() * n);

function pageStorage(): QuoteStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function parseIndex(text: string | null): number | null {
  if (text === null || !/^\d+$/.test(text)) return null;
  const index = Number.parseInt(text, 10);
  return index < GreetingQuotes.length ? index : null;
}

export class QuotePicker {
  last: number | null = null;
  readonly #storage: () => QuoteStorage | null;
  readonly #random: RandomInt;

  constructor(storage: () => QuoteStorage | null = pageStorage, random: RandomInt = randomInt) {
    this.#storage = storage;
    this.#random = random;
  }

  #lastIndex(): number | null {
    if (this.last !== null) return this.last;
    try {
      this.last = parseIndex(this.#storage()?.getItem(QUOTE_INDEX_KEY) ?? null);
    } catch {
      this.last = null;
    }
    return this.last;
  }

  /** Index of the next quote: any of the 16 at first, else any of the other 15 with equal chance. */
  nextIndex(): number {
    const n = GreetingQuotes.length;
    const last = this.#lastIndex();
    const index = last === null ? this.#random(n) : (last + 1 + this.#random(n - 1)) % n;
    this.last = index;
    try {
      this.#storage()?.setItem(QUOTE_INDEX_KEY, String(index));
    } catch {
      // the rule then holds within this page only
    }
    return index;
  }

  pick(): GreetingQuote {
    return GreetingQuotes[this.nextIndex()];
  }
}

const pagePicker = new QuotePicker();

/** One quote for this opening of the greeting; never the one shown last. */
export function pickGreetingQuote(): GreetingQuote {
  return pagePicker.pick();
}

/** The greeting's text key for a local hour: morning before 11, afternoon before 18, else evening. */
export function greetingKeyForHour(hour: number): string {
  if (hour < 11) return 'greeting.morning';
  if (hour < 18) return 'greeting.afternoon';
  return 'greeting.evening';
}
