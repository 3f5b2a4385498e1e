// marked's tokenizer with its start-anchored rules made sticky.
//
// marked matches each block and inline rule as /^…/ against the whole rest of
// the text. WebKit's regular expression JIT cannot compile some of those rules
// (counted groups such as the thematic break's `(?:-[\t ]*){3,}`, which many
// block rules embed, and look-behinds), and its interpreter, unlike the JIT,
// tries a /^…/ pattern at every position of the input before it fails. Each
// rule then costs the length of the rest of the note, and a note costs the
// square of its length: 7 s for 200 KB in the window against 0.1 s in Node.
// A sticky copy of such a rule is tried at lastIndex 0 only, by the JIT and
// the interpreter alike, and matches exactly what the /^…/ rule matches there.
//
//   anchoredTokenizer()  a Tokenizer for the `tokenizer` option of a Marked instance
import { Tokenizer } from 'marked';

type Rules = Tokenizer['rules'];
type RuleGroup = Record<string, unknown>;

/**
 * True when every top-level alternative of the pattern starts with "^": the
 * pattern can only match at the start of the input (without the m flag).
 */
export function anchoredAtStart(source: string): boolean {
  if (!source.startsWith('^')) return false;
  let depth = 0;
  let inClass = false;
  for (let i = 1; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') {
      i++;
    } else if (inClass) {
      if (c === ']') inClass = false;
    } else if (c === '[') {
      inClass = true;
    } else if (c === '(') {
      depth++;
    } else if (c === ')') {
      depth--;
    } else if (c === '|' && depth === 0 && source[i + 1] !== '^') {
      return false;
    }
  }
  return true;
}

/** A sticky rule that is always tried from the start, as marked's callers expect of a non-global rule. */
class AnchoredRule extends RegExp {
  // split and matchAll build their own plain expressions.
  static get [Symbol.species](): RegExpConstructor {
    return RegExp;
  }

  override exec(text: string): RegExpExecArray | null {
    this.lastIndex = 0;
    return super.exec(text);
  }
}

const anchoredCopies = new WeakMap<RegExp, RegExp>();

/** The sticky copy of a rule anchored at the start; any other value as it is. */
export function anchoredRule<T>(rule: T): T {
  if (!(rule instanceof RegExp) || /[gmy]/.test(rule.flags) || !anchoredAtStart(rule.source)) return rule;
  let copy = anchoredCopies.get(rule);
  if (!copy) {
    copy = new AnchoredRule(rule.source, `${rule.flags}y`);
    anchoredCopies.set(rule, copy);
  }
  return copy as T;
}

function anchoredGroup(group: RuleGroup): RuleGroup {
  const out: RuleGroup = {};
  for (const [name, rule] of Object.entries(group)) {
    // Some rules are factories of expressions built for an indent or a bullet.
    out[name] =
      typeof rule === 'function'
        ? (...args: unknown[]) => anchoredRule((rule as (...a: unknown[]) => unknown)(...args))
        : anchoredRule(rule);
  }
  return out;
}

const anchoredSets = new WeakMap<object, Rules>();

function anchoredRules(rules: Rules): Rules {
  let set = anchoredSets.get(rules);
  if (!set) {
    const groups = rules as unknown as Record<string, RuleGroup>;
    set = {
      ...rules,
      other: anchoredGroup(groups.other),
      block: anchoredGroup(groups.block),
      inline: anchoredGroup(groups.inline),
    } as unknown as Rules;
    anchoredSets.set(rules, set);
  }
  return set;
}

const UNDERLINE = /^ {0,3}(?:=+|-+)[ \t]*$/;
const BLANK = /^[ \t]*$/;

/**
 * Whether a setext underline follows the first line before a blank line. The setext rule
 * cannot match without one, and WebKit runs it in its interpreter, character by character
 * with a look-ahead at each: asked at every block, it took a third of a long note's lexing.
 */
export function mayBeSetext(src: string): boolean {
  let start = src.indexOf('\n') + 1;
  while (start > 0 && start < src.length) {
    const nl = src.indexOf('\n', start);
    const line = src.slice(start, nl === -1 ? src.length : nl);
    if (UNDERLINE.test(line)) return true;
    if (BLANK.test(line)) return false;
    start = nl + 1;
  }
  return false;
}

/**
 * A Tokenizer whose rules are the sticky copies of the ones each Lexer hands
 * it (a Lexer sets its tokenizer's rules for the options it runs with), and whose
 * setext rule is only tried where an underline can follow.
 */
export function anchoredTokenizer(): Tokenizer {
  const tokenizer = new Tokenizer();
  const setext = tokenizer.lheading.bind(tokenizer);
  tokenizer.lheading = (src) => (mayBeSetext(src) ? setext(src) : undefined);
  let current: Rules | undefined;
  Object.defineProperty(tokenizer, 'rules', {
    configurable: true,
    enumerable: true,
    get: () => current,
    set: (rules: Rules) => {
      current = anchoredRules(rules);
    },
  });
  return tokenizer;
}
