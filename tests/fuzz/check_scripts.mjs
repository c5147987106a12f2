// Judges the page scripts that a fuzzing run wrote out: each must be well-formed
// UTF-8 and parse as a classic script; an answer that carries a stored value must
// assign exactly that string.
//
//   node check_scripts.mjs <web folder with node_modules> <folder of *.jsonl>
//
// Each line: {"s": base64 script, "e": base64 value, when one is expected}.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

const [web, folder] = process.argv.slice(2);
const acorn = createRequire(path.join(web, 'package.json'))('acorn');
const utf8 = new TextDecoder('utf-8', { fatal: true });

function assignedString(program) {
  const statement = program.body.length === 1 ? program.body[0] : null;
  // (async function() { ProceduresetResultValue = '...'; })();
  const call = statement?.type === 'ExpressionStatement' ? statement.expression : null;
  const body = call?.type === 'CallExpression' ? call.callee.body?.body : null;
  const assignment = body?.length === 1 ? body[0].expression : null;
  if (assignment?.type !== 'AssignmentExpression' || assignment.left.name !== 'ProceduresetResultValue') return null;
  const value = assignment.right;
  return value.type === 'Literal' && typeof value.value === 'string' ? value.value : null;
}

let checked = 0;
const failures = [];
for (const file of fs.readdirSync(folder).filter((name) => name.endsWith('.jsonl'))) {
  const lines = readline.createInterface({ input: fs.createReadStream(path.join(folder, file)) });
  for await (const line of lines) {
    if (!line) continue;
    const record = JSON.parse(line);
    const bytes = Buffer.from(record.s, 'base64');
    checked++;
    let script;
    try {
      script = utf8.decode(bytes);
    } catch {
      failures.push(`not UTF-8: ${bytes.toString('latin1').slice(0, 200)}`);
      continue;
    }
    let program;
    try {
      program = acorn.parse(script, { ecmaVersion: 'latest', sourceType: 'script' });
    } catch (error) {
      failures.push(`${error.message}: ${script.slice(0, 300)}`);
      continue;
    }
    if (record.e !== undefined) {
      const expected = utf8.decode(Buffer.from(record.e, 'base64'));
      const value = assignedString(program);
      if (value !== expected) failures.push(`carries ${JSON.stringify(value)}, expected ${JSON.stringify(expected)}`);
    }
  }
}
console.log(`page scripts parsed: ${checked}, failures: ${failures.length}`);
for (const failure of failures.slice(0, 20)) console.log(`  ${failure}`);
process.exit(failures.length ? 1 : 0);
