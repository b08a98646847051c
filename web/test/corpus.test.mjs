// The real files of ../shared/corpus rendered by the wasm build and by the
// native library: the same bytes under both rules and in a listening mode,
// and the same refusals. The songs, and the damaged files kept from
// fuzzing, which must fail or play alike.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { createHash } from 'node:crypto';
import { basename } from 'node:path';
import { test } from 'node:test';

import { loadQav, QavError } from './dist.mjs';
import { corpusDir, haveCorpus, haveNativeTool, inParallel, nativeRender, nativeTool } from './native.mjs';

const PLAYED = new Set(['MOD', 'S3M', '669', 'MTM', 'PLM', 'XM']);
const MODES = {
  plain: {},
  listening: { channels: 2, separation: 70, interpolation: 'cubic', precise: true, rate: 48000, gain: -350 },
  // The tracker rules' alone: the sinc, a tempo and a pitch apart from the song's.
  sinc: { channels: 2, interpolation: 'sinc', tempoFactor: 1250, pitchFactor: -300, rules: 'tracker' },
};

function corpusFiles() {
  const [, ...lines] = readFileSync(`${corpusDir}/index.tsv`, 'utf8').trim().split('\n');
  return lines.map((line) => line.split('\t'))
    .filter(([, format, , category]) => PLAYED.has(format) && (category === 'song' || category === 'fuzz-regression'))
    .map(([name, format, , category]) => ({ name, format, category }));
}

function wasmRender(qav, bytes, name, settings) {
  let m;
  try {
    m = qav.create(bytes, { name, ...settings });
  } catch (e) {
    if (e instanceof QavError) return { failed: e.message, code: e.code };
    throw e;
  }
  const hash = createHash('sha256');
  const out = new Int16Array(16384 * 2);
  let samples = 0;
  for (let part; (part = m.read(16384, out)).length > 0;) {
    hash.update(new Uint8Array(part.buffer, part.byteOffset, part.byteLength));
    samples += part.length;
  }
  m.destroy();
  return { sha256: hash.digest('hex'), bytes: samples * 2 };
}

const skip = !haveCorpus ? `no corpus at ${corpusDir}` : !haveNativeTool ? `no native render tool at ${nativeTool}` : false;

test('the corpus renders as the native library renders it', { skip }, async (t) => {
  const qav = await loadQav();
  const cases = [];
  for (const file of corpusFiles()) {
    for (const rules of ['classic', 'tracker']) {
      for (const [mode, settings] of Object.entries(MODES)) {
        if (file.category !== 'song' && mode !== 'plain') continue;
        if (settings.rules && settings.rules !== rules) continue;
        cases.push({ ...file, rules, mode, settings: { rules, ...settings } });
      }
    }
  }
  const native = await inParallel(cases, cpus().length,
    (c) => nativeRender(`${corpusDir}/${c.name}`, c.settings));
  let rendered = 0;
  for (const [i, c] of cases.entries()) {
    await t.test(`${c.name} (${c.rules}, ${c.mode})`, () => {
      const web = wasmRender(qav, readFileSync(`${corpusDir}/${c.name}`), basename(c.name), c.settings);
      if (native[i].failed !== undefined) {
        assert.ok(web.failed !== undefined, `the native library refuses it (${native[i].failed}), the wasm build renders it`);
        return;
      }
      assert.equal(web.failed, undefined, `the wasm build refuses it: ${web.failed}`);
      assert.equal(web.bytes, native[i].bytes, 'length');
      assert.equal(web.sha256, native[i].sha256, 'samples');
      rendered++;
    });
  }
  assert.ok(rendered > 0, 'some file rendered');
});
