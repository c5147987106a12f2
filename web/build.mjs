// Builds the twelve web files from src/ and the npm packages into one folder.
// Usage: node build.mjs --out <folder>
import { build, transform } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, 'src');
const modules = path.join(here, 'node_modules');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}

function outFolder() {
  const out = option('--out', '');
  if (!out) {
    console.error('usage: node build.mjs --out <folder> [--gateway-host <host>]');
    process.exit(2);
  }
  return path.resolve(out);
}

// Writes only when the bytes differ, so that an unchanged file keeps its time stamp.
async function writeIfChanged(file, bytes) {
  const data = typeof bytes === 'string' ? Buffer.from(bytes) : Buffer.from(bytes);
  try {
    const old = await readFile(file);
    if (old.equals(data)) return;
  } catch { /* not there yet */ }
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, data);
}

const stripSourceMap = (text) => text.replace(/\n?\/\/# sourceMappingURL=\S+\s*$/, '\n');

async function main() {
  const out = outFolder();
  try {
    await readFile(path.join(modules, 'chart.js', 'package.json'));
  } catch {
    console.error('web: node_modules is missing; run "npm ci --prefix web" (scripts/install-deps.sh does)');
    process.exit(1);
  }

  const copies = [
    ['desktop.ini', path.join(src, 'desktop.ini')],
    ['index.html', path.join(src, 'index.html')],
    ['supperadministrator.html', path.join(src, 'supperadministrator.html')],
    ['imgs/logo.png', path.join(src, 'imgs', 'logo.png')],
    ['fonts/samim.ttf', path.join(modules, 'vazirmatn', 'fonts', 'ttf', 'Vazirmatn-Regular.ttf')],
  ];
  for (const [name, from] of copies) await writeIfChanged(path.join(out, name), await readFile(from));

  const chart = await readFile(path.join(modules, 'chart.js', 'dist', 'chart.umd.min.js'), 'utf8');
  await writeIfChanged(path.join(out, 'lib', 'chart.min.js'), stripSourceMap(chart));

  const css = await readFile(path.join(src, 'css', 'style.css'), 'utf8');
  const cssOut = await transform(css, { loader: 'css', minify: true, target: ['chrome100', 'safari15'] });
  await writeIfChanged(path.join(out, 'css', 'style.css'), cssOut.code);

  // Each script is a self-contained bundle; they meet through window.Quorin.
  for (const name of ['corvane', 'db', 'sms', 'seed', 'app']) {
    const result = await build({
      entryPoints: [path.join(src, 'js', `${name}.js`)],
      bundle: true,
      minify: true,
      format: 'iife',
      target: ['chrome100', 'safari15'],
      legalComments: 'none',
      write: false,
      logLevel: 'warning',
      define: { QUORIN_GATEWAY_HOST: JSON.stringify(option('--gateway-host', 'api.sms-gateway.example')) },
    });
    await writeIfChanged(path.join(out, 'js', `${name}.js`), result.outputFiles[0].contents);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
