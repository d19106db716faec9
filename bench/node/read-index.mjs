// node read-index.mjs <index file>: reads an index and prints it as compact JSON.
import fs from 'node:fs';

const file = process.argv[2];
if (!file) {
  console.error('usage: node read-index.mjs <index file>');
  process.exit(64);
}
const index = JSON.parse(fs.readFileSync(file, 'utf8'));
process.stdout.write(JSON.stringify(index) + '\n');
