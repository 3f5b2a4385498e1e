// Splits the text table at build time: the page starts with the Vietnamese
// texts (the fallback of every lookup) in its bundle, and each other language
// is a chunk of its own, fetched when that language is first shown. Under
// Vitest every language is there from the start, as the table is written.
//   import { START_TEXTS, loadTexts, LANGS } from 'virtual:orvane-texts'
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import type { Plugin } from 'vite';

const TABLE = fileURLToPath(new URL('./src/frame/texts.ts', import.meta.url));
const ID = 'virtual:orvane-texts';
const RESOLVED = '\0orvane-texts';

type Table = { LANGS: readonly string[]; TEXTS: Record<string, Record<string, string>> };

async function readTable(): Promise<Table> {
  const js = ts.transpileModule(readFileSync(TABLE, 'utf8'), {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  }).outputText;
  return import('data:text/javascript;base64,' + Buffer.from(js).toString('base64'));
}

function column(table: Table, lang: string): Record<string, string> {
  const dict: Record<string, string> = {};
  for (const [key, row] of Object.entries(table.TEXTS)) if (row[lang]) dict[key] = row[lang];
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
        return [
          `import { LANGS, TEXTS } from ${JSON.stringify(TABLE)};`,
          'export { LANGS };',
          'export const START_TEXTS = {};',
          'for (const lang of LANGS) START_TEXTS[lang] = {};',
          'for (const [key, row] of Object.entries(TEXTS))',
          '  for (const lang of LANGS) if (row[lang]) START_TEXTS[lang][key] = row[lang];',
          'export const loadTexts = async (lang) => START_TEXTS[lang] ?? {};',
        ].join('\n');
      }
      this.addWatchFile(TABLE);
      const table = await readTable();
      if (id !== RESOLVED) return `export default ${parsed(column(table, id.slice(RESOLVED.length + 1)))};`;
      const cases = table.LANGS.filter((l) => l !== 'vi')
        .map((l) => `    case ${JSON.stringify(l)}: return (await import(${JSON.stringify(`${ID}/${l}`)})).default;`)
        .join('\n');
      return [
        `export const LANGS = ${JSON.stringify(table.LANGS)};`,
        `export const START_TEXTS = { vi: ${parsed(column(table, 'vi'))} };`,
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
