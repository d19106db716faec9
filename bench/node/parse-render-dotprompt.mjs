// node parse-render-dotprompt.mjs <workspace> <values.json> [seconds]: parse and render
// every Promptfile with dotprompt, in a loop; prints prompts per second.
import fs from 'node:fs';
import { Dotprompt } from 'dotprompt';
import { readAll, throughput } from './common.mjs';

const [root, valuesFile, seconds = '3'] = process.argv.slice(2);
if (!root || !valuesFile) {
  console.error('usage: node parse-render-dotprompt.mjs <workspace> <values.json> [seconds]');
  process.exit(64);
}
const values = JSON.parse(fs.readFileSync(valuesFile, 'utf8'));
const files = readAll(root);
const dotprompt = new Dotprompt();
await throughput(files, Number(seconds), async () => {
  let bytes = 0;
  for (const { content } of files) {
    const rendered = await dotprompt.render(content, { input: values });
    for (const message of rendered.messages) for (const part of message.content) bytes += Buffer.byteLength(part.text ?? '');
  }
  return bytes;
});
