// Times the wasm build on real songs: seconds of music rendered per second
// of reading (the best of three runs), under each rules in two modes. Run by hand:
//   node web/bench.mjs [DIST_DIR] MODULE...
import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

let [dist, ...files] = process.argv.slice(2);
if (!dist || !dist.endsWith('dist') && !dist.endsWith('/')) { files.unshift(dist); dist = new URL('dist/', import.meta.url).pathname; }
const { loadQav } = await import(pathToFileURL(resolve(dist, 'qav.js')));
const qav = await loadQav();
const modes = {
  'mono nearest': {},
  'stereo linear': { channels: 2, interpolation: 'linear' },
};
for (const rules of ['classic', 'tracker']) {
  for (const [label, mode] of Object.entries(modes)) {
    let music = 0, spent = Infinity;
    for (let run = 0; run < 3; run++) {
      let took = 0;
      music = 0;
      for (const file of files) {
      let m;
      try { m = qav.create(readFileSync(file), { name: basename(file), rules, ...mode }); } catch { continue; }
      const out = new Int16Array(8192 * 2);
      const start = performance.now();
      let frames = 0;
      for (let got; (got = m.read(8192, out).length) > 0;) frames += got / m.get('channels');
      took += (performance.now() - start) / 1000;
      music += frames / m.get('rate');
      m.destroy();
      }
      spent = Math.min(spent, took);
    }
    console.log(`${rules.padEnd(8)} ${label.padEnd(14)} ${(music / spent).toFixed(0)}x real time (${music.toFixed(0)} s of music)`);
  }
}
