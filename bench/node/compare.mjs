// The driver behind bench/compare: generates the workspaces, runs every comparison side
// by side (hyperfine, in rounds that alternate the commands), checks that velto and the
// peers index the same entries, and prints a table of medians, ratios and targets.
//
// node compare.mjs --build <cmake build dir> --work <work dir> [--quick] [--readme <file>]
//                  [--only app-session]

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The peers need no certificates; loading extra ones would only slow Node's start.
delete process.env.NODE_EXTRA_CA_CERTS;

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const quick = args.includes('--quick');
// --only app-session: only the desktop application's session rows.
const only = option('--only', undefined);
const build = path.resolve(option('--build', 'build-bench'));
const work = path.resolve(option('--work', 'bench/work'));
const readme = option('--readme', undefined);
if (readme && only) throw new Error('--readme writes the whole table: leave out --only');
const seed = 1;

const velto = path.join(build, 'velto');
const tool = (name) => path.join(build, 'bench', name);
const peer = (name) => path.join(here, name);
const node = process.execPath;

// Quoted for hyperfine, which splits a command into words as a shell would.
const q = (word) => (/^[\w@%+=:,./-]+$/.test(word) ? word : `'${word.replaceAll("'", "'\\''")}'`);
const commandLine = (...words) => words.map(q).join(' ');

// Rounds of hyperfine; each round runs every command `runs` times, one command after the
// other, so slow drifts of the machine touch all commands alike.
const ROUNDS = quick ? 2 : 5;

function log(line) {
  process.stderr.write(line + '\n');
}

function run(command, argv, options = {}) {
  const result = spawnSync(command, argv, { encoding: 'utf8', maxBuffer: 1 << 30, ...options });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`${command} ${argv.join(' ')} failed (${result.status}):\n${result.stderr}`);
  }
  return result.stdout;
}

const splitCommand = ([program, ...rest]) => [program, rest];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Wall times in seconds of each command, alternated in rounds.
function timeCommands(commands, runs, warmup) {
  const times = commands.map(() => []);
  const exported = path.join(work, 'hyperfine.json');
  for (let round = 0; round < ROUNDS; round++) {
    const argv = ['-N', '--style', 'none', '--runs', String(runs), '--export-json', exported];
    if (round === 0 && warmup > 0) argv.push('--warmup', String(warmup));
    run('hyperfine', [...argv, ...commands]);
    const results = JSON.parse(fs.readFileSync(exported, 'utf8')).results;
    results.forEach((result, i) => times[i].push(...result.times));
  }
  fs.rmSync(exported, { force: true });
  return times.map(median);
}

// Median peak resident memory in KiB, alternating the commands.
function peakMemory(commands, runs) {
  const peaks = commands.map(() => []);
  for (let i = 0; i < runs; i++) {
    commands.forEach((command, c) => {
      const [program, ...rest] = command;
      peaks[c].push(Number(run(tool('velto-bench-peak-memory'), [program, ...rest]).trim()));
    });
  }
  return peaks.map(median);
}

// Median prompts per second printed by the throughput loops, alternating the loops.
function throughput(commands, runs) {
  const rates = commands.map(() => []);
  for (let i = 0; i < runs; i++) {
    commands.forEach((command, c) => {
      const [program, ...rest] = command;
      const out = run(program, rest);
      rates[c].push(Number(out.split(' ')[0]));
    });
  }
  return rates.map(median);
}

function workspace(count) {
  const root = path.join(work, `ws-${count}`);
  const stamp = path.join(work, `ws-${count}.stamp`);
  const generator = tool('velto-bench-generate');
  const signature = `${seed} ${count} ${fs.statSync(generator).mtimeMs}`;
  if (fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === signature) return root;
  log(`Generating ${count} Promptfiles in ${root}`);
  fs.rmSync(root, { recursive: true, force: true });
  fs.rmSync(stamp, { force: true });
  run(generator, [root, String(count), '--seed', String(seed)]);
  fs.writeFileSync(stamp, signature);
  return root;
}

// The prompts of an index file, without its date, for comparing indexers.
function entriesOf(indexFile) {
  return JSON.parse(fs.readFileSync(indexFile, 'utf8')).prompts;
}

function sameEntries(a, b) {
  if (a.length !== b.length) return `${a.length} entries against ${b.length}`;
  const sortedKeys = (value) =>
    JSON.stringify(value, (key, v) => (v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v));
  for (let i = 0; i < a.length; i++) {
    if (sortedKeys(a[i]) !== sortedKeys(b[i])) return `entry ${i} differs:\n${sortedKeys(a[i])}\n${sortedKeys(b[i])}`;
  }
  return '';
}

const ms = (seconds) => `${(seconds * 1000).toFixed(seconds < 0.01 ? 2 : 1)} ms`;
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
const rate = (perSecond) => `${Math.round(perSecond).toLocaleString('en-US')} prompts/s`;
const times = (ratio) => `${ratio.toFixed(ratio < 10 ? 2 : 1)}×`;

fs.mkdirSync(work, { recursive: true });
const rows = [];
function row(name, veltoValue, peerName, peerValue, ratio, target, holds) {
  rows.push({ name, veltoValue, peerName, peerValue, ratio: times(ratio), target, holds });
  log(`  ${name}: ${veltoValue} against ${peerName} ${peerValue}: ${times(ratio)} (${target}: ${holds === null ? 'no target' : holds ? 'holds' : 'MISSED'})`);
}

const ws10 = workspace(10);
const ws10k = workspace(10000);
const index10k = path.join(ws10k, 'cache', 'index.v1.json');

const reindexCommand = (ws) => [velto, 'reindex', '--workspace', ws];
const listJsonCommand = (ws) => [velto, 'list', '--json', '--workspace', ws];

// The desktop application's prompt load of 10,000 Promptfiles (velto-bench-app-load) against
// the gray-matter indexer on the same workspace. Measured once per run, by the peer
// comparisons or else by the session rows, whose start row takes the load's time as part of
// its yardstick. Returns the load's time in seconds, or undefined without the tool.
let appLoadSeconds;
function appLoadRow() {
  const appLoad = tool('velto-bench-app-load');
  if (appLoadSeconds !== undefined || !fs.existsSync(appLoad)) return appLoadSeconds;
  log('App prompt load of 10,000 Promptfiles');
  run(...splitCommand(reindexCommand(ws10k)));
  const entries = entriesOf(index10k).length;
  const loaded = Number(run(appLoad, [ws10k]).trim());
  if (loaded !== entries) throw new Error(`The app loaded ${loaded} prompts, the index has ${entries}`);
  const [veltoLoad, grayMatterLoad] = timeCommands(
    [commandLine(appLoad, ws10k), commandLine(node, peer('index-gray-matter.mjs'), ws10k)],
    quick ? 1 : 2,
    1,
  );
  row('app loadPrompts(), 10,000 Promptfiles', ms(veltoLoad), 'gray-matter', ms(grayMatterLoad),
    grayMatterLoad / veltoLoad, '≥ 10×', grayMatterLoad / veltoLoad >= 10);
  appLoadSeconds = veltoLoad;
  return appLoadSeconds;
}

// The desktop application on a desktop session (tests/app/run-in-session), against a trivial
// Qt Widgets program that shows an empty 600×400 window, measured in the same run:
// velto-app started with --open-palette until its palette lists the prompts, on 10 and on
// 10,000 Promptfiles; the hot key pressed in a running velto-app until its palette shows;
// velto-app's resident memory with the prompts loaded, after 1,000 openings of the palette
// with 100 reloads among them, and after 1,000 reloads in all.
function appSessionRows() {
  const driver = tool('velto-bench-app-session');
  if (!fs.existsSync(driver)) return;
  // The palette lists prompts once the load has parsed them: the start with 10,000
  // Promptfiles is held to the load plus the start with a few.
  const load = appLoadRow();
  const [opens, reloads, longReloads] = quick ? [100, 20, 200] : [1000, 100, 1000];
  log(`App on a desktop session: start on 10 and 10,000 Promptfiles, hot key, memory (${opens} opens, ` +
    `${longReloads} reloads of 10,000 Promptfiles)`);
  const began = Date.now();
  const session = path.resolve(here, '..', '..', 'tests', 'app', 'run-in-session');
  const out = run(session, [driver, '--app', path.join(build, 'velto-app'), '--trivial', tool('velto-bench-trivial-window'),
    '--workspace', ws10k, '--small-workspace', ws10, '--rounds', String(2 * ROUNDS), '--opens', String(opens),
    '--reloads', String(reloads), '--long-reloads', String(longReloads)]);
  const result = JSON.parse(out.trim().split('\n').pop());
  log(`  the session took ${((Date.now() - began) / 1000).toFixed(0)} s: the opens with the first ${result.reloads} ` +
    `reloads ${result.churnSeconds.toFixed(0)} s, the other reloads ${result.longReloadSeconds.toFixed(0)} s`);
  const trivial = median(result.startTrivial) / 1000;
  const startSmall = median(result.startSmall) / 1000;
  const start = median(result.startApp) / 1000;
  const hotKey = median(result.hotKey) / 1000;
  row('app --open-palette to 10 listed', ms(startSmall), 'trivial Qt window shown', ms(trivial), startSmall / trivial,
    '≤ 2×', startSmall / trivial <= 2);
  if (load !== undefined) {
    const yardstick = load + 2 * trivial;
    row('app --open-palette to 10,000 listed', ms(start), `load ${ms(load)} + 2 × trivial Qt window ${ms(trivial)}`,
      ms(yardstick), start / yardstick, '≤ 1×', start <= yardstick);
  }
  row('app hot key to palette shown, 10,000 loaded', ms(hotKey), 'trivial Qt window shown', ms(trivial), hotKey / trivial,
    '≤ 1.5×', hotKey / trivial <= 1.5);
  // What the load reads: the Promptfiles the index lists.
  run(...splitCommand(reindexCommand(ws10k)));
  const bytes = entriesOf(index10k).reduce((sum, entry) => sum + fs.statSync(path.join(ws10k, entry.path)).size, 0);
  const promptfiles = bytes / 1024;
  const allowed = result.trivialKiB + 2 * promptfiles;
  const count = (n) => n.toLocaleString('en-US');
  row('app resident memory, 10,000 loaded', mib(result.loadedKiB), `trivial Qt window + 2 × ${mib(promptfiles)} Promptfiles`,
    mib(allowed), result.loadedKiB / allowed, '≤ 1×', result.loadedKiB <= allowed);
  row(`app resident memory after ${count(result.opens)} opens, ${count(result.reloads)} reloads`,
    mib(result.churnedKiB), 'app after the first open', mib(result.loadedKiB), result.churnedKiB / result.loadedKiB,
    '≤ 1.1×', result.churnedKiB <= 1.1 * result.loadedKiB);
  row(`app resident memory after ${count(result.longReloads)} reloads`, mib(result.longReloadedKiB),
    `app after ${count(result.reloads)} reloads`, mib(result.churnedKiB), result.longReloadedKiB / result.churnedKiB,
    '≤ 1.05×', result.longReloadedKiB <= 1.05 * result.churnedKiB);
}

// velto and its peers side by side.
function peerComparisons() {
  const ws1k = workspace(1000);
  const ws100k = workspace(100000);
  const values = path.join(work, 'values.json');
  fs.writeFileSync(values, run(tool('velto-bench-generate'), ['--values']));

  // Same work: every indexer finds the same entries.
  log('Checking that velto and the peers index the same entries');
  const peerIndex = path.join(work, 'peer-index.json');
  run(node, [peer('index-gray-matter.mjs'), ws10k]);
  fs.copyFileSync(index10k, peerIndex);
  const grayMatterEntries = entriesOf(peerIndex);
  run(node, [peer('index-dotprompt.mjs'), ws10k]);
  const dotpromptDiff = sameEntries(grayMatterEntries, entriesOf(index10k));
  run(...splitCommand(reindexCommand(ws10k)));
  const veltoDiff = sameEntries(entriesOf(index10k), grayMatterEntries);
  for (const [who, diff] of [['dotprompt', dotpromptDiff], ['velto', veltoDiff]]) {
    if (diff) throw new Error(`The ${who} index differs from the gray-matter index: ${diff}`);
  }
  log(`  ${grayMatterEntries.length} entries, the same in all three indexes`);

  log('Reindex of 10,000 Promptfiles');
  const [veltoReindex, grayMatterReindex, dotpromptReindex] = timeCommands(
    [
      commandLine(...reindexCommand(ws10k)),
      commandLine(node, peer('index-gray-matter.mjs'), ws10k),
      commandLine(node, peer('index-dotprompt.mjs'), ws10k),
    ],
    quick ? 1 : 2,
    1,
  );
  row('reindex, 10,000 Promptfiles', ms(veltoReindex), 'gray-matter', ms(grayMatterReindex),
    grayMatterReindex / veltoReindex, '≥ 15×', grayMatterReindex / veltoReindex >= 15);
  row('reindex, 10,000 Promptfiles', ms(veltoReindex), 'dotprompt', ms(dotpromptReindex),
    dotpromptReindex / veltoReindex, '≥ 30×', dotpromptReindex / veltoReindex >= 30);

  log('list --json of 10,000 entries');
  run(...splitCommand(reindexCommand(ws10k)));
  const [veltoList, nodeRead] = timeCommands(
    [commandLine(...listJsonCommand(ws10k)), commandLine(node, peer('read-index.mjs'), index10k)],
    quick ? 5 : 10,
    2,
  );
  row('list --json, 10,000 entries', ms(veltoList), 'Node read and print', ms(nodeRead), nodeRead / veltoList, '≥ 5×',
    nodeRead / veltoList >= 5);

  log('Parse and render, in process');
  const seconds = quick ? '1' : '3';
  const [veltoRate, dotpromptRate, grayMatterRate] = throughput(
    [
      [tool('velto-bench-parse-render'), ws1k, seconds],
      [node, peer('parse-render-dotprompt.mjs'), ws1k, values, seconds],
      [node, peer('parse-render-gray-matter.mjs'), ws1k, values, seconds],
    ],
    quick ? 1 : 3,
  );
  row('parse and render, in process', rate(veltoRate), 'dotprompt', rate(dotpromptRate), veltoRate / dotpromptRate, '≥ 5×',
    veltoRate / dotpromptRate >= 5);
  row('parse and render, in process', rate(veltoRate), 'gray-matter + replace', rate(grayMatterRate),
    veltoRate / grayMatterRate, '—', null);

  log('Start-up');
  run(...splitCommand(reindexCommand(ws10)));
  const [trivial, veltoVersion, veltoSmallList] = timeCommands(
    [commandLine(tool('velto-bench-trivial')), commandLine(velto, '--version'), commandLine(velto, 'list', '--workspace', ws10)],
    quick ? 50 : 100,
    20,
  );
  row('velto --version', ms(veltoVersion), 'trivial C++ program', ms(trivial), veltoVersion / trivial, '≤ 3×',
    veltoVersion / trivial <= 3);
  row('list, 10 Promptfiles', ms(veltoSmallList), 'trivial C++ program', ms(trivial), veltoSmallList / trivial, '≤ 3×',
    veltoSmallList / trivial <= 3);

  log('Peak memory of reindex, 10,000 Promptfiles');
  const [veltoPeak, grayMatterPeak] = peakMemory(
    [
      reindexCommand(ws10k),
      [node, peer('index-gray-matter.mjs'), ws10k],
    ],
    quick ? 1 : 3,
  );
  row('reindex peak memory, 10,000', mib(veltoPeak), 'gray-matter', mib(grayMatterPeak), grayMatterPeak / veltoPeak,
    'velto below', veltoPeak < grayMatterPeak);

  log('Reindex of 100,000 Promptfiles against 10,000');
  const [veltoReindex100k, veltoReindex10k] = timeCommands(
    [commandLine(...reindexCommand(ws100k)), commandLine(...reindexCommand(ws10k))],
    quick ? 1 : 2,
    1,
  );
  row('reindex, 100,000 against 10,000', ms(veltoReindex100k), 'velto, 10,000', ms(veltoReindex10k),
    veltoReindex100k / veltoReindex10k, '≤ 12×', veltoReindex100k / veltoReindex10k <= 12);

  // The desktop application, when it was built: its prompt load, and its search per keystroke
  // against a baseline that only lower-cases and byte-searches titles and tags (Google
  // Benchmark, in process).
  appLoadRow();
  const appSearch = tool('velto-bench-app-search');
  if (fs.existsSync(appSearch)) {
    log('App search per keystroke, 10,000 prompts');
    const report = JSON.parse(run(appSearch, ['--benchmark_format=json', `--benchmark_repetitions=${ROUNDS}`,
      '--benchmark_report_aggregates_only=true', '--benchmark_min_time=0.2']));
    const seconds = (name) => {
      const found = report.benchmarks.find((b) => b.run_name.split('/')[0] === name && b.aggregate_name === 'median');
      if (!found) throw new Error(`velto-bench-app-search reported no median for ${name}`);
      const scale = { ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1 }[found.time_unit];
      return found.real_time * scale;
    };
    const us = (s) => (s >= 0.01 ? ms(s) : `${(s * 1e6).toFixed(s < 1e-4 ? 1 : 0)} µs`);
    const baseline = seconds('searchBaseline');
    // Copying every matching document is measured too, without a target: the palette lists
    // positions and copies only the prompt it acts on.
    for (const [name, label, target] of [
      ['filteredPromptPositions', 'app filteredPrompts, per keystroke', true],
      ['filteredPrompts', 'app filteredPrompts copying the documents', false],
      ['searchSuggestions', 'app searchSuggestions, per keystroke', true],
    ]) {
      const value = seconds(name);
      row(label, us(value), 'lower-case + byte search', us(baseline), value / baseline, target ? '≤ 3×' : '—',
        target ? value / baseline <= 3 : null);
    }
  }
}

if (only !== 'app-session') peerComparisons();
appSessionRows();

const cpu = (os.cpus()[0]?.model ?? 'unknown CPU').replace(/\s+/g, ' ').trim();
const version = run(velto, ['--version']).trim();
const header = [
  `velto ${version}, ${new Date().toISOString().slice(0, 10)}: ${os.cpus().length} × ${cpu}, ` +
    `${Math.round(os.totalmem() / 2 ** 30)} GiB, Node ${process.version}, ${ROUNDS} rounds${quick ? ' (quick)' : ''}.`,
  '',
  '| measurement | velto | against | peer | ratio | target | holds |',
  '|---|---:|---|---:|---:|---|---|',
];
const table = header
  .concat(rows.map((r) => `| ${r.name} | ${r.veltoValue} | ${r.peerName} | ${r.peerValue} | ${r.ratio} | ${r.target} | ${r.holds === null ? '—' : r.holds ? 'yes' : '**no**'} |`))
  .join('\n');
console.log(table);
fs.writeFileSync(path.join(work, 'results.md'), table + '\n');

if (readme) {
  const begin = '<!-- results:begin -->';
  const end = '<!-- results:end -->';
  const text = fs.readFileSync(readme, 'utf8');
  const from = text.indexOf(begin);
  const to = text.indexOf(end);
  if (from < 0 || to < from) throw new Error(`${readme} has no ${begin} ... ${end} section`);
  fs.writeFileSync(readme, text.slice(0, from + begin.length) + '\n' + table + '\n' + text.slice(to));
  log(`Table written to ${readme}`);
}
process.exitCode = rows.every((r) => r.holds !== false) ? 0 : 2;
