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
// the same inside a JSON string. Every table runs on a fresh temporary data folder.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const [, , invoke, tablePath] = process.argv;
if (!invoke || !tablePath) {
  console.error('usage: node run_table.mjs <orvane-invoke> <table.txt>');
  process.exit(2);
}

const dataDir = mkdtempSync(join(tmpdir(), 'orvane-table-'));
const subst = (s) => s.replaceAll('${DATA_JSON}', JSON.stringify(dataDir).slice(1, -1)).replaceAll('${DATA}', dataDir);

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
  if (line.startsWith('@file ')) {
    currentFile = { name: line.slice(6).trim(), lines: [], exists: true };
    files.push(currentFile);
    return;
  }
  if (line.startsWith('@input ')) {
    currentFile = { name: line.slice(7).trim(), lines: [] };
    inputs.push(currentFile);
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
  process.exit(1);
}

for (const f of inputs) {
  const path = join(dataDir, f.name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, f.lines.map((l) => l + '\n').join(''));
}

const input = requests.map((r) => r.line).join('\n') + '\n';
const run = spawnSync(invoke, ['--data-dir', dataDir], { input, env, encoding: 'utf8', timeout: 120000 });
if (run.error) fail(`cannot run ${invoke}: ${run.error.message}`);
const output = run.stdout.split('\n');
if (output.at(-1) === '') output.pop();

let failures = 0;
let at = 0;
for (const req of requests) {
  for (const exp of req.expect) {
    const got = output[at++];
    const ok = got !== undefined && (exp.kind === 'exact' ? got === exp.text : new RegExp(`^(?:${exp.text})$`).test(got));
    if (!ok) {
      failures++;
      console.error(`${tablePath}:${exp.lineNo}: mismatch`);
      console.error(`  request:  ${req.line}`);
      console.error(`  expected: ${exp.kind === 'regex' ? '~ ' : ''}${exp.text}`);
      console.error(`  got:      ${got === undefined ? '(no more output)' : got}`);
    }
  }
}
if (at < output.length) {
  failures++;
  console.error(`${tablePath}: ${output.length - at} unexpected output line(s), first: ${output[at]}`);
}
for (const f of files) {
  const path = join(dataDir, f.name);
  if (!f.exists) {
    if (existsSync(path)) { failures++; console.error(`${tablePath}: ${f.name} should not exist`); }
    continue;
  }
  const want = f.lines.map((l) => l + '\n').join('');
  const have = existsSync(path) ? readFileSync(path, 'utf8') : null;
  if (have !== want) {
    failures++;
    console.error(`${tablePath}: file ${f.name} differs`);
    console.error(`  expected: ${JSON.stringify(want)}`);
    console.error(`  got:      ${JSON.stringify(have)}`);
  }
}
if (run.status !== 0) {
  failures++;
  console.error(`${tablePath}: orvane-invoke exited with ${run.status}\n${run.stderr}`);
}
rmSync(dataDir, { recursive: true, force: true });
const checks = requests.reduce((n, r) => n + r.expect.length, 0) + files.length;
console.log(`${tablePath}: ${checks - failures} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
