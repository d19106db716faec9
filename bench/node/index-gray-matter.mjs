// node index-gray-matter.mjs <workspace>: the workspace index built with gray-matter.
import matter from 'gray-matter';
import { writeIndex } from './common.mjs';

const root = process.argv[2];
if (!root) {
  console.error('usage: node index-gray-matter.mjs <workspace>');
  process.exit(64);
}
// Options given, so gray-matter parses afresh instead of keeping every file in its cache.
writeIndex(root, (content) => matter(content, {}).data);
