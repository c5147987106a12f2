// The desk's scripts as modules: no import leads back to the module it starts from,
// and no module grows past 400 lines. The import graph is esbuild's own, read from
// the metafile of the same bundles that build.mjs makes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web');
const scripts = path.join(web, 'src', 'js');
const { build } = createRequire(path.join(web, 'package.json'))('esbuild');
const ENTRIES = ['corvane', 'db', 'sms', 'seed', 'app'];
const MAX_LINES = 400;

// The first import circle found in `graph` (module -> imported modules), as the list
// of modules along it with the first one repeated at its end, or null.
export function findCircle(graph) {
  const state = new Map(); // module -> 'open' while on the path, 'done' after
  const trail = [];
  const visit = (node) => {
    state.set(node, 'open');
    trail.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === 'open') return [...trail.slice(trail.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    trail.pop();
    state.set(node, 'done');
    return null;
  };
  for (const node of graph.keys()) {
    if (state.has(node)) continue;
    const found = visit(node);
    if (found) return found;
  }
  return null;
}

test('a circle is found wherever it closes, and a tree has none', () => {
  const cases = [
    [{}, null],
    [{ a: ['b'], b: ['c'], c: [] }, null],
    [{ a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, null],
    [{ a: ['a'] }, ['a', 'a']],
    [{ a: ['b'], b: ['a'] }, ['a', 'b', 'a']],
    [{ a: ['b'], b: ['c'], c: ['d'], d: ['b'] }, ['b', 'c', 'd', 'b']],
    [{ x: [], a: ['x', 'b'], b: ['c'], c: ['a'] }, ['a', 'b', 'c', 'a']],
  ];
  for (const [object, circle] of cases) {
    const graph = new Map(Object.entries(object));
    assert.deepEqual(findCircle(graph), circle, JSON.stringify(object));
  }
});

async function importGraph(entry) {
  const result = await build({
    entryPoints: [path.join(scripts, `${entry}.js`)],
    bundle: true, write: false, metafile: true, format: 'iife', logLevel: 'silent',
    define: { QUORIN_GATEWAY_HOST: '"gateway.test"' },
  });
  const graph = new Map();
  for (const [name, input] of Object.entries(result.metafile.inputs)) {
    if (name.includes('node_modules')) continue;
    graph.set(name, input.imports.map((i) => i.path).filter((p) => !p.includes('node_modules')));
  }
  return graph;
}

for (const entry of ENTRIES) {
  test(`the modules of ${entry}.js import no circle`, async () => {
    const graph = await importGraph(entry);
    assert.ok(graph.size > 0);
    assert.equal(findCircle(graph)?.join(' -> ') ?? null, null);
  });
}

async function modules(folder) {
  const found = [];
  for (const item of await readdir(folder, { withFileTypes: true })) {
    const full = path.join(folder, item.name);
    if (item.isDirectory()) found.push(...(await modules(full)));
    else if (item.name.endsWith('.js')) found.push(full);
  }
  return found;
}

test(`no module of the desk is longer than ${MAX_LINES} lines`, async () => {
  const long = [];
  for (const file of await modules(scripts)) {
    const lines = (await readFile(file, 'utf8')).split('\n').length - 1;
    if (lines > MAX_LINES) long.push(`${path.relative(scripts, file)}: ${lines}`);
  }
  assert.deepEqual(long, []);
});
