// @vitest-environment node
// The page's import check (check-imports.mjs) over small trees in a temp folder,
// and over the page itself.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { checkImports, formatOffence, specifiersOf } from './check-imports.mjs';

const SCRIPT = join(import.meta.dirname, 'check-imports.mjs');

let root: string;
let src: string;

/** Writes the files of a tree under src (path -> text). */
function tree(files: Record<string, string>): void {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(src, path)), { recursive: true });
    writeFileSync(join(src, path), text);
  }
}

/** A clean tree: every arrow points the allowed way. */
const CLEAN: Record<string, string> = {
  'main.ts': "import App from './app/App.svelte';\nimport './shared/styles.css';\n",
  'shared/styles.css': 'body {}\n',
  'lib/ipc.ts': 'export const invoke = () => null;\n',
  'lib/commands.ts': "import { invoke } from './ipc';\nexport const api = invoke;\n",
  'texts/index.ts': 'export const TEXTS = {};\n',
  'shared/i18n.ts': "import { api } from '../lib/commands';\nimport type { TEXTS } from '../texts';\nexport const t = api;\n",
  'shared/Modal.svelte': "<script lang=\"ts\">\n  import { t } from './i18n';\n</script>\n",
  'notes/NotesView.svelte': "<script lang=\"ts\">\n  import Modal from '../shared/Modal.svelte';\n  import { api } from '../lib/commands';\n</script>\n",
  'notes/NotesView.test.ts':
    "import { vi } from 'vitest';\nvi.mock('../lib/commands', () => ({}));\nimport NotesView from './NotesView.svelte';\n",
  'projects/ProjectsView.svelte': "<script lang=\"ts\">\n  import { t } from '../shared/i18n';\n</script>\n",
  'app/App.svelte':
    "<script lang=\"ts\">\n  import ProjectsView from '../projects/ProjectsView.svelte';\n  const notes = import('../notes/NotesView.svelte');\n</script>\n",
};

beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), 'check-imports-'));
  src = join(root, 'src');
  tree(CLEAN);
});

afterEach(() => {
  rmSync(root, { recursive: true, force: true });
});

const reasons = () => checkImports(src).map((o) => `${o.file}:${o.line} ${o.spec}: ${o.reason}`);

describe('check-imports', () => {
  it('passes a clean tree', () => {
    expect(checkImports(src)).toEqual([]);
  });

  it('reads import, export from, side-effect, dynamic and vi.mock specifiers with their lines', () => {
    const text = [
      "import a from './a';",
      "export { b } from '../b';",
      "import './c.css';",
      "const d = await import('./d');",
      "vi.mock('../e', () => ({}));",
      "type F = typeof import('./f');",
      "import g from 'svelte';",
    ].join('\n');
    expect(specifiersOf(text)).toEqual([
      { spec: './a', line: 1 },
      { spec: '../b', line: 2 },
      { spec: './c.css', line: 3 },
      { spec: './d', line: 4 },
      { spec: '../e', line: 5 },
      { spec: './f', line: 6 },
    ]);
  });

  it('catches a back arrow: shared importing a feature', () => {
    tree({ 'shared/Modal.svelte': "<script lang=\"ts\">\n  import { t } from './i18n';\n  import NotesView from '../notes/NotesView.svelte';\n</script>\n" });
    expect(reasons()).toEqual([
      'notes/NotesView.svelte:2 ../shared/Modal.svelte: in a cycle between folders: notes, shared',
      'shared/Modal.svelte:3 ../notes/NotesView.svelte: shared/ imports no feature (notes/); in a cycle between folders: notes, shared',
    ]);
  });

  it('catches lib importing shared, and a feature importing app', () => {
    tree({
      'lib/ipc.ts': "import { t } from '../shared/i18n';\nexport const invoke = () => null;\n",
      'projects/ProjectsView.svelte': "<script lang=\"ts\">\n  import App from '../app/App.svelte';\n</script>\n",
    });
    expect(reasons()).toEqual([
      'app/App.svelte:2 ../projects/ProjectsView.svelte: in a cycle between folders: app, projects',
      'lib/ipc.ts:1 ../shared/i18n: lib/ imports nothing of ours; in a cycle between folders: lib, shared',
      'projects/ProjectsView.svelte:2 ../app/App.svelte: nothing but the entry files imports app/; in a cycle between folders: app, projects',
      'shared/i18n.ts:1 ../lib/commands: in a cycle between folders: lib, shared',
    ]);
  });

  it('catches a sideways import between features, in a test file too', () => {
    tree({ 'notes/NotesView.test.ts': "import { vi } from 'vitest';\nvi.mock('../projects/ProjectsView.svelte', () => ({}));\n" });
    expect(reasons()).toEqual([
      'notes/NotesView.test.ts:2 ../projects/ProjectsView.svelte: a feature (notes/) imports no other feature (projects/)',
    ]);
  });

  it('catches a cycle between folders', () => {
    tree({
      'notes/NotesView.svelte': "<script lang=\"ts\">\n  import '../projects/ProjectsView.svelte';\n</script>\n",
      'projects/ProjectsView.svelte': "<script lang=\"ts\">\n  import '../notes/NotesView.svelte';\n</script>\n",
    });
    const found = reasons();
    expect(found).toContain(
      'notes/NotesView.svelte:2 ../projects/ProjectsView.svelte: a feature (notes/) imports no other feature (projects/); in a cycle between folders: notes, projects',
    );
    expect(found).toContain(
      'projects/ProjectsView.svelte:2 ../notes/NotesView.svelte: a feature (projects/) imports no other feature (notes/); in a cycle between folders: notes, projects',
    );
  });

  it('catches a cycle between the directories of one folder, which no arrow rule forbids', () => {
    tree({
      'notes/editor/Editor.svelte': "<script lang=\"ts\">\n  import { rows } from '../list/rows';\n</script>\n",
      'notes/list/rows.ts': "import Editor from '../editor/Editor.svelte';\nexport const rows = [Editor];\n",
    });
    expect(reasons()).toEqual([
      'notes/editor/Editor.svelte:2 ../list/rows: in a cycle between directories: notes/editor, notes/list',
      'notes/list/rows.ts:1 ../editor/Editor.svelte: in a cycle between directories: notes/editor, notes/list',
    ]);
  });

  it('catches a relative import or vi.mock path that resolves to no file', () => {
    tree({ 'notes/NotesView.test.ts': "import { vi } from 'vitest';\nvi.mock('../frame/i18n', () => ({}));\n" });
    expect(reasons()).toEqual(['notes/NotesView.test.ts:2 ../frame/i18n: resolves to no file']);
  });

  it('lets the text table be imported by anyone, but it imports nothing', () => {
    tree({ 'notes/NotesView.svelte': "<script lang=\"ts\">\n  import { TEXTS } from '../texts';\n</script>\n" });
    expect(checkImports(src)).toEqual([]);
    tree({ 'texts/index.ts': "import { t } from '../shared/i18n';\nexport const TEXTS = {};\n" });
    expect(reasons()).toEqual([
      'shared/i18n.ts:2 ../texts: in a cycle between folders: shared, texts',
      'texts/index.ts:1 ../shared/i18n: texts/ holds data and imports nothing; in a cycle between folders: shared, texts',
    ]);
  });

  it('as a program prints file:line of each offence and exits 1; 0 on a clean tree', () => {
    expect(execFileSync(process.execPath, [SCRIPT, src], { encoding: 'utf8', stdio: 'pipe' })).toBe('');
    tree({ 'shared/i18n.ts': "import { api } from '../lib/commands';\nimport '../notes/NotesView.svelte';\nexport const t = api;\n" });
    let status = 0;
    let stderr = '';
    try {
      execFileSync(process.execPath, [SCRIPT, src], { encoding: 'utf8', stdio: 'pipe', cwd: root });
    } catch (error) {
      const failure = error as { status: number; stderr: string };
      status = failure.status;
      stderr = failure.stderr;
    }
    expect(status).toBe(1);
    expect(stderr).toContain("src/shared/i18n.ts:2: import '../notes/NotesView.svelte': shared/ imports no feature (notes/)");
  });

  // Every way of reaching another file that the check must follow: here each one, from a
  // feature, reaches another feature or cannot be read.
  const FEATURE = 'a feature (notes/) imports no other feature (projects/)';
  const COMPUTED = 'built at run time, so it cannot be checked: write it out';
  const GLOB = 'a glob names no one file, so it cannot be checked: import each file';
  it.each([
    ['a worker by URL', 'notes/lexer.ts', "const w = new Worker(new URL('../projects/board.ts', import.meta.url), { type: 'module' });", '../projects/board.ts', FEATURE],
    ['an asset by URL, in backquotes', 'notes/icon.ts', 'export const icon = new URL(`../projects/board.ts`, import.meta.url);', '../projects/board.ts', FEATURE],
    ['import() of a plain template', 'notes/load.ts', 'const m = import(`../projects/board.ts`);', '../projects/board.ts', FEATURE],
    ['import() of a template with a hole', 'notes/load.ts', 'const m = (name: string) => import(`../projects/${name}.ts`);', '../projects/${name}.ts', COMPUTED],
    ['import() of a name', 'notes/load.ts', 'const m = (name: string) => import(name);', 'name', COMPUTED],
    ['a URL of a name', 'notes/lexer.ts', 'const w = (name: string) => new Worker(new URL(name, import.meta.url));', 'name', COMPUTED],
    ['a URL of a call', 'notes/lexer.ts', "const w = new URL(path.join('x'), import.meta.url);", "path.join('x')", COMPUTED],
    ['vi.mock of a name', 'notes/load.test.ts', 'vi.mock(board, () => ({}));', 'board', COMPUTED],
    ['import.meta.glob', 'notes/load.ts', "const all = import.meta.glob('../projects/*.ts');", "glob('../projects/*.ts')", GLOB],
    ['import.meta.glob over lines', 'notes/load.ts', 'const all = import.meta.glob(\n  [\'../projects/*.ts\'],\n);', 'glob(', GLOB],
    ['a root-absolute specifier', 'notes/load.ts', "import { rows } from '/src/projects/board';", '/src/projects/board', FEATURE],
    ['a root-absolute dynamic import', 'notes/load.ts', "const m = import('/src/projects/board.ts');", '/src/projects/board.ts', FEATURE],
    ['a root-absolute specifier that names no file', 'notes/load.ts', "import { rows } from '/src/projects/gone';", '/src/projects/gone', 'resolves to no file'],
    ['CSS @import of a root-absolute path', 'notes/notes.css', "@import '/src/projects/board.css';", '/src/projects/board.css', FEATURE],
    ['require() of a path', 'notes/helper.cjs', "const { rows } = require('../projects/board');", '../projects/board', FEATURE],
    ['require() of a name', 'notes/helper.cjs', 'const m = (name) => require(name);', 'name', COMPUTED],
    ['a .tsx file', 'notes/View.tsx', "import { rows } from '../projects/board';", '../projects/board', FEATURE],
    ['a .jsx file', 'notes/View.jsx', "import { rows } from '../projects/board';", '../projects/board', FEATURE],
    ['a .tsx file imported without its suffix', 'projects/View.tsx', "import { rows } from '../notes/Card';", '../notes/Card', 'a feature (projects/) imports no other feature (notes/)'],
    ['a .js file', 'notes/helper.js', "export { rows } from '../projects/board';", '../projects/board', FEATURE],
    ['an .mjs file', 'notes/helper.mjs', "import '../projects/board.ts';", '../projects/board.ts', FEATURE],
    ['CSS @import of a string', 'notes/notes.css', "@import '../projects/board.css';\n.a {}", '../projects/board.css', FEATURE],
    ['CSS @import url()', 'notes/notes.css', '@import url(../projects/board.css);', '../projects/board.css', FEATURE],
    ['CSS @import of a bare name, which is relative', 'notes/notes.css', "@import 'missing.css';", './missing.css', 'resolves to no file'],
    ['@import in a component\'s style', 'notes/Card.svelte', "<div></div>\n<style>\n  @import '../projects/board.css';\n</style>", '../projects/board.css', FEATURE],
  ])('refuses %s', (_name, file, text, spec, reason) => {
    tree({ 'projects/board.ts': 'export const rows = [];\n', 'projects/board.css': '.b {}\n', 'notes/Card.tsx': 'export const c = 1;\n', [file]: `// first line\n${text}\n` });
    const line = text.split('\n').findIndex((l) => l.includes(spec.replace(/^\.\//, ''))) + 2;
    expect(reasons()).toEqual([`${file}:${line} ${spec}: ${reason}`]);
  });

  it('lets through what needs no check: packages, addresses and written-out workers of its own folder', () => {
    tree({
      'notes/lexer.ts': "const w = new Worker(new URL('./worker.ts', import.meta.url));\nconst u = new URL(text.trim());\n",
      'notes/worker.ts': "import { marked } from 'marked';\n",
      'notes/notes.css': "@import url('https://example.invalid/x.css');\n@import '/root.css';\n",
      'notes/load.ts': "import { api } from '/src/lib/commands';\n",
    });
    writeFileSync(join(root, 'root.css'), 'body {}\n');
    expect(checkImports(src)).toEqual([]);
  });

  it('formats an offence as file:line', () => {
    expect(formatOffence({ file: 'a/b.ts', line: 3, spec: '../c', reason: 'why' })).toBe("a/b.ts:3: import '../c': why");
  });
});

describe('the page', () => {
  it('keeps to its layout', () => {
    expect(checkImports(join(import.meta.dirname, 'src')).map(formatOffence)).toEqual([]);
  });
});
