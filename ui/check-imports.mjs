// The page's import check: the folders of ui/src depend on each other in one
// direction only, and no relative import points at nothing.
//
//   app       the shell that composes the areas; may import any folder; imported by no one
//             but the entry files at the top of src (main.ts, testSetup.ts)
//   <feature> every other folder (projects, notes, rewards, ...): imports only itself,
//             shared, lib and the text table
//   shared    widgets and stores of no feature: imports only shared, lib and the text table
//   lib       the command bridge: imports nothing of ours
//   texts     the text table, one JSON file per language: imported by anyone, imports nothing
//
// It reads the specifiers of `import … from`, `export … from`, `import '…'`, `import(…)`,
// `require(…)`, `new URL('…', import.meta.url)` (a worker's or an asset's address), `vi.mock(…)` (with
// vi.doMock, vi.importActual, …) and CSS `@import` in every .ts, .tsx, .js, .jsx, .svelte
// and .css file under src, tests included, and also fails on any cycle between folders
// (top-level folders and, inside them, directories). A specifier written in a comment
// counts too. A relative specifier is resolved from its file, a root-absolute one
// ('/src/…') from the page's root, as Vite resolves them. A specifier the check cannot
// follow is an offence of its own: one built at run time (a template with `${…}`,
// `import(name)`, `require(name)`, `new URL(name, import.meta.url)`, `vi.mock(name)`) and a glob
// (`import.meta.glob(…)`), which names no one file.
//
//   node check-imports.mjs [srcDir]     prints each offence as file:line and exits 1
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

/** Folders holding only data: importable by every folder, importing nothing. */
export const DATA_FOLDERS = new Set(['texts']);

const ROOT = '(src)';

// Each pattern: group 1 the quote, group 2 the specifier.
const SPECIFIERS = [
  /\bfrom\s*(['"`])([^'"`\n]+)\1/g,
  /\bimport\s*(['"`])([^'"`\n]+)\1/g,
  /\bimport\s*\(\s*(['"`])([^'"`\n]+)\1/g,
  /\bnew\s+URL\s*\(\s*(['"`])([^'"`\n]+)\1\s*,\s*import\.meta\.url/g,
  /\bvi\.(?:mock|doMock|unmock|doUnmock|importActual|importMock)\s*\(\s*(['"`])([^'"`\n]+)\1/g,
  /\brequire\s*\(\s*(['"`])([^'"`\n]+)\1/g,
];
/** CSS `@import './a.css'`, `@import url(a.css)`: a bare name there is relative too. */
const CSS_IMPORT = /@import\s+(?:url\(\s*)?(['"]?)([^'"()\s;]+)\1/g;
const BUILT = 'built at run time, so it cannot be checked: write it out';
const GLOB = 'a glob names no one file, so it cannot be checked: import each file';
/** Forms that name no file the check can follow, each with why: group 1 what stands for the specifier. */
const UNREADABLE = [
  // `import(` with anything but a written string
  [/\bimport\s*\(\s*(?!['"`\s)])([^)\n]*)/g, BUILT],
  // an address built from a name
  [/\bnew\s+URL\s*\(\s*(?!['"`\s])([^,()\n]*(?:\([^()\n]*\))?[^,()\n]*)\s*,\s*import\.meta\.url/g, BUILT],
  // a mock of a named module that is no written string (a written `import('…')` is read above)
  [/\bvi\.(?:mock|doMock|unmock|doUnmock|importActual|importMock)\s*\(\s*(?!['"`\s]|import\s*\()([^,)\n]*)/g, BUILT],
  // a require of anything but a written string
  [/\brequire\s*\(\s*(?!['"`\s)])([^)\n]*)/g, BUILT],
  // a glob, which stands for every file it matches
  [/\bimport\.meta\.(glob(?:Eager)?\s*\([^)\n]*\)?)/g, GLOB],
];

const SUFFIXES = ['', '.ts', '.tsx', '.js', '.jsx', '.mjs', '/index.ts'];

function sourceFiles(dir, out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sourceFiles(path, out);
    else if (/\.(ts|mts|cts|tsx|js|mjs|cjs|jsx|svelte|css)$/.test(entry.name)) out.push(path);
  }
  return out;
}

/**
 * The relative and root-absolute specifiers of one file, each with its line; one the
 * check cannot follow, relative or not, comes with `computed`: why.
 */
export function specifiersOf(text) {
  const found = [];
  const lineOf = (match) => text.slice(0, match.index).split('\n').length;
  for (const pattern of SPECIFIERS) {
    for (const match of text.matchAll(pattern)) {
      const spec = match[2];
      if (match[1] === '`' && spec.includes('${')) found.push({ spec, line: lineOf(match), computed: BUILT });
      else if (spec.startsWith('./') || spec.startsWith('../') || spec.startsWith('/')) found.push({ spec, line: lineOf(match) });
    }
  }
  for (const [pattern, why] of UNREADABLE)
    for (const match of text.matchAll(pattern)) found.push({ spec: match[1].trim(), line: lineOf(match), computed: why });
  for (const match of text.matchAll(CSS_IMPORT)) {
    const spec = match[2];
    if (/^[a-z][a-z0-9+.-]*:/i.test(spec)) continue; // an address of its own (https:, data:)
    found.push({ spec: /^[./]/.test(spec) ? spec : `./${spec}`, line: lineOf(match) });
  }
  return found.sort((a, b) => a.line - b.line);
}

/** The file a specifier names: a root-absolute one ('/src/…') from the page's root, the folder above src. */
function resolveFile(srcDir, fromDir, spec) {
  const base = spec.startsWith('/') ? join(dirname(srcDir), spec) : resolve(fromDir, spec);
  for (const suffix of SUFFIXES) {
    const path = base + suffix;
    if (existsSync(path) && statSync(path).isFile()) return path;
  }
  return null;
}

/** The top-level folder of a path inside src ('(src)' for the entry files), or null outside src. */
function folderOf(srcDir, path) {
  const rel = relative(srcDir, path);
  if (rel.startsWith('..') || rel === '') return null;
  const parts = rel.split(sep);
  return parts.length === 1 ? ROOT : parts[0];
}

function kindOf(folder) {
  if (folder === ROOT) return 'entry';
  if (folder === 'app' || folder === 'shared' || folder === 'lib') return folder;
  if (DATA_FOLDERS.has(folder)) return 'data';
  return 'feature';
}

/** Why `from` may not import `to`, or null when it may. */
export function ruleBroken(from, to) {
  if (from === to) return null;
  const a = kindOf(from);
  const b = kindOf(to);
  if (b === 'entry') return `nothing imports the entry files at the top of src`;
  if (a === 'entry') return null;
  if (b === 'app') return `nothing but the entry files imports app/`;
  if (a === 'app') return null;
  if (a === 'data') return `${from}/ holds data and imports nothing`;
  if (b === 'data') return null;
  if (a === 'lib') return `lib/ imports nothing of ours`;
  if (b === 'lib') return null;
  if (a === 'shared') return `shared/ imports no feature (${to}/)`;
  if (b === 'shared') return null;
  return `a feature (${from}/) imports no other feature (${to}/)`;
}

/** Strongly connected components of more than one node (Tarjan). */
function cycles(graph) {
  let index = 0;
  const stack = [];
  const info = new Map();
  const found = [];
  const visit = (node) => {
    info.set(node, { index, low: index, onStack: true });
    index++;
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (!info.has(next)) {
        visit(next);
        info.get(node).low = Math.min(info.get(node).low, info.get(next).low);
      } else if (info.get(next).onStack) {
        info.get(node).low = Math.min(info.get(node).low, info.get(next).index);
      }
    }
    if (info.get(node).low === info.get(node).index) {
      const component = [];
      let member;
      do {
        member = stack.pop();
        info.get(member).onStack = false;
        component.push(member);
      } while (member !== node);
      if (component.length > 1) found.push(new Set(component));
    }
  };
  for (const node of [...graph.keys()].sort()) if (!info.has(node)) visit(node);
  return found;
}

/**
 * Checks every source file under srcDir. Answers the offences, each
 * { file, line, spec, reason } with file relative to srcDir, in file order.
 */
export function checkImports(srcDir) {
  srcDir = resolve(srcDir);
  const offences = [];
  const edges = []; // { file, line, spec, fromFolder, toFolder, fromDir, toDir }
  for (const file of sourceFiles(srcDir).sort()) {
    const rel = relative(srcDir, file).split(sep).join('/');
    const fromFolder = folderOf(srcDir, file);
    for (const { spec, line, computed } of specifiersOf(readFileSync(file, 'utf8'))) {
      if (computed) {
        offences.push({ file: rel, line, spec, reason: computed });
        continue;
      }
      const target = resolveFile(srcDir, dirname(file), spec);
      if (!target) {
        offences.push({ file: rel, line, spec, reason: 'resolves to no file' });
        continue;
      }
      const toFolder = folderOf(srcDir, target);
      if (toFolder === null) continue; // outside src (a config or tool file)
      const reason = ruleBroken(fromFolder, toFolder);
      if (reason) offences.push({ file: rel, line, spec, reason });
      edges.push({
        file: rel,
        line,
        spec,
        fromFolder,
        toFolder,
        fromDir: relative(srcDir, dirname(file)).split(sep).join('/') || '.',
        toDir: relative(srcDir, dirname(target)).split(sep).join('/') || '.',
      });
    }
  }
  // Cycles between top-level folders; and, since a cycle through directories of
  // several folders is also one between those folders, cycles between the
  // directories inside one folder.
  for (const [from, to, label, within] of [
    ['fromFolder', 'toFolder', 'folders', false],
    ['fromDir', 'toDir', 'directories', true],
  ]) {
    const graph = new Map();
    const arrows = edges.filter((e) => e[from] !== e[to] && (!within || e.fromFolder === e.toFolder));
    for (const e of arrows) {
      if (!graph.has(e[from])) graph.set(e[from], new Set());
      graph.get(e[from]).add(e[to]);
    }
    for (const component of cycles(graph)) {
      const names = [...component].sort().join(', ');
      for (const e of arrows)
        if (component.has(e[from]) && component.has(e[to]))
          offences.push({ file: e.file, line: e.line, spec: e.spec, reason: `in a cycle between ${label}: ${names}` });
    }
  }
  // one line per import, its reasons joined
  const merged = new Map();
  for (const o of offences) {
    const key = `${o.file}\0${o.line}\0${o.spec}`;
    const seen = merged.get(key);
    if (!seen) merged.set(key, { ...o });
    else if (!seen.reason.split('; ').includes(o.reason)) seen.reason += `; ${o.reason}`;
  }
  return [...merged.values()].sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : a.line - b.line));
}

export function formatOffence(o) {
  return `${o.file}:${o.line}: import '${o.spec}': ${o.reason}`;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const srcDir = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), 'src'));
  const offences = checkImports(srcDir);
  for (const o of offences) console.error(formatOffence({ ...o, file: join(relative(process.cwd(), srcDir), o.file) }));
  if (offences.length > 0) {
    console.error(`check-imports: ${offences.length} import(s) against the page's layout`);
    process.exit(1);
  }
}
