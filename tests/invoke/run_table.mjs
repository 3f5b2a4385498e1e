// Runs one table of orvane-invoke requests and expected answers.
//
//   node run_table.mjs <orvane-invoke> <table.txt>
//
// Table format, one item a line:
//   # comment                 ignored (also blank lines)
//   @env NAME=VALUE           environment of the run (before the first request)
//   > {request}               one line sent to orvane-invoke
//   < {answer}                the next output line, compared byte for byte
//   <~ REGEX                  the next output line must match the whole REGEX
//   @file NAME                after the run, the file NAME of the data folder ...
//   | LINE                    ... must hold exactly these lines (each ended by "\n")
//   @nofile NAME              after the run, the file NAME must not exist
//   @input NAME               before the run, the file NAME of the data folder is
//   | LINE                    ... written with these lines (each ended by "\n")
// ${DATA} in requests and answers stands for the data folder, ${DATA_JSON} for
// the same inside a JSON string; ${OUT} and ${OUT_JSON} for a second folder
// outside it (where a Markdown export may go), which a NAME may begin with too. Every table runs on a fresh temporary data folder.
// A named group of a "<~" line, (?<name>...), keeps what it matched: ${name} in
// the later requests and answers stands for it (new ids, for instance). The
// requests are therefore sent one at a time, each after the answers of the last.
// It stands for it in the names and lines of @file and @nofile too.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const [, , invoke, tablePath] = process.argv;
if (!invoke || !tablePath) {
  console.error('usage: node run_table.mjs <orvane-invoke> <table.txt>');
  process.exit(2);
}

const dataDir = mkdtempSync(join(tmpdir(), 'orvane-table-'));
const outDir = mkdtempSync(join(tmpdir(), 'orvane-table-out-'));
const subst = (s) =>
  s
    .replaceAll('${DATA_JSON}', JSON.stringify(dataDir).slice(1, -1))
    .replaceAll('${DATA}', dataDir)
    .replaceAll('${OUT_JSON}', JSON.stringify(outDir).slice(1, -1))
    .replaceAll('${OUT}', outDir);
// A NAME of the data folder, or of the second folder when it begins with ${OUT}/.
const place = (name) => (name.startsWith('${OUT}/') ? join(outDir, name.slice(7)) : join(dataDir, name));

const env = { ...process.env };
const requests = [];   // { line, lineNo, expect: [{ kind, text, lineNo }] }
const files = [];      // { name, lines: [], exists }
const inputs = [];     // { name, lines: [] }
let currentFile = null;

const source = readFileSync(tablePath, 'utf8').split('\n');
source.forEach((raw, i) => {
  const lineNo = i + 1;
  const line = raw.replace(/\r$/, '');
  if (line.trim() === '' || line.startsWith('#')) return;
  if (line.startsWith('@env ')) {
    const [name, ...rest] = line.slice(5).split('=');
    env[name.trim()] = rest.join('=');
    return;
  }
  if (line.startsWith('@input ')) {
    currentFile = { name: line.slice(7).trim(), lines: [] };
    inputs.push(currentFile);
    return;
  }
  if (line.startsWith('@file ')) {
    currentFile = { name: line.slice(6).trim(), lines: [], exists: true };
    files.push(currentFile);
    return;
  }
  if (line.startsWith('@nofile ')) {
    files.push({ name: line.slice(8).trim(), lines: [], exists: false });
    return;
  }
  if (line.startsWith('| ') || line === '|') {
    if (!currentFile) fail(`line ${lineNo}: "|" outside @file`);
    currentFile.lines.push(subst(line.slice(2)));
    return;
  }
  if (line.startsWith('> ')) {
    requests.push({ line: subst(line.slice(2)), lineNo, expect: [] });
    return;
  }
  if (line.startsWith('<~ ') || line.startsWith('< ')) {
    if (requests.length === 0) fail(`line ${lineNo}: expected answer before any request`);
    const regex = line.startsWith('<~ ');
    requests.at(-1).expect.push({ kind: regex ? 'regex' : 'exact', text: subst(line.slice(regex ? 3 : 2)), lineNo });
    return;
  }
  fail(`line ${lineNo}: cannot read "${line}"`);
});

function fail(message) {
  console.error(`${tablePath}: ${message}`);
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(outDir, { recursive: true, force: true });
  process.exit(1);
}

for (const f of inputs) {
  const path = place(f.name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, f.lines.map((l) => l + '\n').join(''));
}

const vars = new Map();
const expand = (s) => s.replace(/\$\{(\w+)\}/g, (m, name) => (vars.has(name) ? vars.get(name) : m));

const child = spawn(invoke, ['--data-dir', dataDir], { env, stdio: ['pipe', 'pipe', 'pipe'] });
let stderr = '';
child.stderr.setEncoding('utf8');
child.stderr.on('data', (d) => { stderr += d; });
const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
const spawnError = new Promise((resolve) => child.on('error', resolve));
const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
const timer = setTimeout(() => { child.kill('SIGKILL'); }, 120000);

async function nextLine() {
  const r = await Promise.race([lines.next(), spawnError.then((e) => ({ error: e }))]);
  if (r.error) fail(`cannot run ${invoke}: ${r.error.message}`);
  return r.done ? undefined : r.value;
}

let failures = 0;
for (const req of requests) {
  const line = expand(req.line);
  child.stdin.write(line + '\n');
  for (const exp of req.expect) {
    const got = await nextLine();
    const text = expand(exp.text);
    let ok = false;
    if (got !== undefined && exp.kind === 'exact') ok = got === text;
    else if (got !== undefined) {
      const m = new RegExp(`^(?:${text})$`).exec(got);
      ok = m !== null;
      if (m?.groups) for (const [k, v] of Object.entries(m.groups)) if (v !== undefined) vars.set(k, v);
    }
    if (!ok) {
      failures++;
      console.error(`${tablePath}:${exp.lineNo}: mismatch`);
      console.error(`  request:  ${line}`);
      console.error(`  expected: ${exp.kind === 'regex' ? '~ ' : ''}${text}`);
      console.error(`  got:      ${got === undefined ? '(no more output)' : got}`);
    }
  }
}
child.stdin.end();
const rest = [];
for (let l = await nextLine(); l !== undefined; l = await nextLine()) rest.push(l);
const status = await exited;
clearTimeout(timer);
if (rest.length > 0) {
  failures++;
  console.error(`${tablePath}: ${rest.length} unexpected output line(s), first: ${rest[0]}`);
}
for (const f of files) {
  const name = expand(f.name);
  const path = place(name);
  if (!f.exists) {
    if (existsSync(path)) { failures++; console.error(`${tablePath}: ${name} should not exist`); }
    continue;
  }
  const want = f.lines.map((l) => expand(l) + '\n').join('');
  const have = existsSync(path) ? readFileSync(path, 'utf8') : null;
  if (have !== want) {
    failures++;
    console.error(`${tablePath}: file ${name} differs`);
    console.error(`  expected: ${JSON.stringify(want)}`);
    console.error(`  got:      ${JSON.stringify(have)}`);
  }
}
if (status !== 0) {
  failures++;
  console.error(`${tablePath}: orvane-invoke exited with ${status}\n${stderr}`);
}
rmSync(dataDir, { recursive: true, force: true });
rmSync(outDir, { recursive: true, force: true });
const checks = requests.reduce((n, r) => n + r.expect.length, 0) + files.length;
console.log(`${tablePath}: ${checks - failures} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
