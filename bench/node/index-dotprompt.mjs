// node index-dotprompt.mjs <workspace>: the workspace index built with dotprompt.
import { Dotprompt } from 'dotprompt';
import { writeIndex } from './common.mjs';

const root = process.argv[2];
if (!root) {
  console.error('usage: node index-dotprompt.mjs <workspace>');
  process.exit(64);
}
const dotprompt = new Dotprompt();
writeIndex(root, (content) => dotprompt.parse(content).raw ?? {});
