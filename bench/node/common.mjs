// What the Node peers share: the workspace scan, the index entry and the index file.
// They follow Velto's rules: skip hidden entries and the folders below at any depth,
// list files named *.velto.md, sort entries by title with the locale's case-insensitive
// comparison, write the index with sorted keys.

import fs from 'node:fs';
import path from 'node:path';

const SKIPPED = new Set(['cache', 'runs', '.git', '.build', '.swiftpm', 'dist', 'tmp']);
const PULSE_MODES = ['Strategy', 'Shipping', 'Marketing', 'Creative', 'Support', 'Documentation', 'Shielding', 'Testing'];

// Promptfiles below root, folders visited in name order, links never entered.
export function scan(root) {
  const files = [];
  const walk = (folder) => {
    let entries;
    try {
      entries = fs.readdirSync(folder, { withFileTypes: true });
    } catch {
      return;
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      if (entry.name.startsWith('.')) continue;
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) {
        if (!SKIPPED.has(entry.name)) walk(full);
      } else if (entry.name.endsWith('.velto.md')) {
        files.push(full);
      }
    }
  };
  walk(root);
  return files;
}

const text = (v) => (typeof v === 'string' ? v : undefined);

function pulseMode(value) {
  const wanted = text(value)?.trim().toLowerCase();
  const mode = PULSE_MODES.find((m) => m.toLowerCase() === wanted);
  if (!mode) throw new Error(`Invalid pulse_mode: ${value}`);
  return mode;
}

function isoSeconds(date) {
  return date.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// The index entry of one parsed front matter; keys in sorted order.
export function entry(meta, root, file) {
  for (const key of ['id', 'title', 'pulse_vibe']) {
    if (typeof meta[key] !== 'string') throw new Error(`${file}: Missing required field: '${key}'`);
  }
  let updated = text(meta.updated_at);
  if (updated !== undefined) {
    const date = new Date(updated);
    if (Number.isNaN(date.getTime())) throw new Error(`${file}: Invalid date format: '${updated}'`);
    updated = isoSeconds(date);
  } else {
    updated = isoSeconds(fs.statSync(file).mtime);
  }
  const inputs = meta.inputs && typeof meta.inputs === 'object' && !Array.isArray(meta.inputs) ? meta.inputs : {};
  const tags = Array.isArray(meta.tags) && meta.tags.every((t) => typeof t === 'string') ? meta.tags : [];
  const confidentiality = (text(meta.confidentiality) || 'low').toLowerCase();
  const e = {};
  if (text(meta.author) !== undefined) e.author = meta.author;
  e.confidentiality = confidentiality;
  if (text(meta.goal) !== undefined) e.goal = meta.goal;
  e.has_tests = Array.isArray(meta.tests) && meta.tests.length > 0;
  e.id = meta.id;
  e.inputs = Object.keys(inputs).sort();
  e.path = path.relative(root, file);
  e.pulse_mode = pulseMode(meta.pulse_mode);
  e.pulse_vibe = meta.pulse_vibe;
  e.tags = tags;
  e.title = meta.title;
  if (text(meta.tribe_id) !== undefined) e.tribe_id = meta.tribe_id;
  e.updated_at = updated;
  return e;
}

// Builds the index of root with `parseFrontMatter(content) -> object` and writes it to
// root/cache/index.v1.json (pretty, sorted keys, "/" escaped), replacing it whole.
export function writeIndex(root, parseFrontMatter) {
  const collator = new Intl.Collator(undefined, { sensitivity: 'accent' });
  const prompts = scan(root).map((file) => entry(parseFrontMatter(fs.readFileSync(file, 'utf8')), root, file));
  prompts.sort((a, b) => collator.compare(a.title, b.title));
  const index = { generated_at: isoSeconds(new Date()), prompts, version: 1 };
  const json = JSON.stringify(index, null, 2).replaceAll('/', '\\/');
  const cache = path.join(root, 'cache');
  fs.mkdirSync(cache, { recursive: true });
  const target = path.join(cache, 'index.v1.json');
  const temporary = `${target}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, json);
  fs.renameSync(temporary, target);
  process.stderr.write('✓ Index updated\n');
}

// Reads every Promptfile of root into memory, in scan order.
export function readAll(root) {
  return scan(root).map((file) => ({ file, content: fs.readFileSync(file, 'utf8') }));
}

// Runs `pass` (async, returns rendered bytes) once to warm up, then for at least
// `seconds`, and prints prompts per second like velto-bench-parse-render.
export async function throughput(files, seconds, pass) {
  const bytesPerPass = await pass();
  const start = process.hrtime.bigint();
  let prompts = 0;
  let elapsed = 0;
  do {
    if ((await pass()) !== bytesPerPass) throw new Error('Rendering is not deterministic');
    prompts += files.length;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < seconds);
  console.log(`${(prompts / elapsed).toFixed(1)} prompts/s (${files.length} prompts, ${bytesPerPass} rendered bytes per pass)`);
}
