// Splits the page's texts at build time: the page starts with the Vietnamese
// texts (the fallback of every lookup) in its bundle, and each other language
// is a chunk of its own, fetched when that language is first shown. Under
// Vitest and the dev server every language is there from the start.
//   import { START_TEXTS, loadTexts, LANGS } from 'virtual:orvane-texts'
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import type { Plugin } from 'vite';

const DIR = fileURLToPath(new URL('./src/texts/', import.meta.url));
const INDEX = DIR + 'index.ts';
const file = (lang: string) => `${DIR}${lang}.json`;
const ID = 'virtual:orvane-texts';
const RESOLVED = '\0orvane-texts';

// The language list is written once, in the texts' index module.
async function readLangs(): Promise<readonly string[]> {
  const js = ts.transpileModule(readFileSync(INDEX, 'utf8'), {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  }).outputText;
  return (await import('data:text/javascript;base64,' + Buffer.from(js).toString('base64'))).LANGS;
}

function column(lang: string): Record<string, string> {
  const dict: Record<string, string> = {};
  for (const [key, text] of Object.entries(JSON.parse(readFileSync(file(lang), 'utf8')) as Record<string, string>))
    if (text) dict[key] = text;
  return dict;
}

// JSON.parse of a string literal is the cheapest form of a big object for the engine to read.
const parsed = (value: unknown) => `JSON.parse(${JSON.stringify(JSON.stringify(value))})`;

export function textSplit(): Plugin {
  let eager = false;
  return {
    name: 'orvane-text-split',
    configResolved(config) {
      eager = config.command === 'serve' || !!process.env.VITEST;
    },
    resolveId(id) {
      if (id === ID) return RESOLVED;
      if (id.startsWith(ID + '/')) return RESOLVED + id.slice(ID.length);
      return null;
    },
    async load(id) {
      if (!id.startsWith(RESOLVED)) return null;
      if (eager) {
        if (id !== RESOLVED) return null;
        const langs = await readLangs();
        return [
          `import { LANGS } from ${JSON.stringify(INDEX)};`,
          ...langs.map((l, i) => `import t${i} from ${JSON.stringify(file(l))};`),
          'export { LANGS };',
          `export const START_TEXTS = { ${langs.map((l, i) => `${JSON.stringify(l)}: t${i}`).join(', ')} };`,
          'export const loadTexts = async (lang) => START_TEXTS[lang] ?? {};',
        ].join('\n');
      }
      this.addWatchFile(INDEX);
      const langs = await readLangs();
      for (const l of langs) this.addWatchFile(file(l));
      if (id !== RESOLVED) return `export default ${parsed(column(id.slice(RESOLVED.length + 1)))};`;
      const cases = langs.filter((l) => l !== 'vi')
        .map((l) => `    case ${JSON.stringify(l)}: return (await import(${JSON.stringify(`${ID}/${l}`)})).default;`)
        .join('\n');
      return [
        `export const LANGS = ${JSON.stringify(langs)};`,
        `export const START_TEXTS = { vi: ${parsed(column('vi'))} };`,
        'export async function loadTexts(lang) {',
        '  switch (lang) {',
        cases,
        '    default: return {};',
        '  }',
        '}',
      ].join('\n');
    },
  };
}
