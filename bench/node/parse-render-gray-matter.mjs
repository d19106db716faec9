// node parse-render-gray-matter.mjs <workspace> <values.json> [seconds]: parse every
// Promptfile with gray-matter and fill its placeholders, in a loop; prints prompts per second.
import fs from 'node:fs';
import matter from 'gray-matter';
import { readAll, throughput } from './common.mjs';

const [root, valuesFile, seconds = '3'] = process.argv.slice(2);
if (!root || !valuesFile) {
  console.error('usage: node parse-render-gray-matter.mjs <workspace> <values.json> [seconds]');
  process.exit(64);
}
const values = JSON.parse(fs.readFileSync(valuesFile, 'utf8'));
const files = readAll(root);
const placeholder = /\{\{\s*([a-zA-Z_][a-zA-Z0-9_]*)\s*\}\}/g;
await throughput(files, Number(seconds), async () => {
  let bytes = 0;
  for (const { content } of files) {
    // Options given, so gray-matter parses afresh instead of answering from its cache.
    const { content: body } = matter(content, {});
    const rendered = body.trim().replace(placeholder, (whole, name) => (name in values ? values[name] : whole));
    bytes += Buffer.byteLength(rendered);
  }
  return bytes;
});
