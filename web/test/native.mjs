// The native library's render of a module, for the web tests to compare
// with: qav_native_render (web/test/native_render.c, built with the tests)
// loads it from memory with the same settings and writes the raw PCM.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { basename, resolve } from 'node:path';

const root = new URL('../../', import.meta.url).pathname;
export const nativeTool = resolve(process.env.QAV_NATIVE_RENDER ?? `${root}build/tests/qav_native_render`);
export const corpusDir = resolve(process.env.QAV_CORPUS_DIR ?? `${root}../shared/corpus`);
export const haveNativeTool = existsSync(nativeTool);
export const haveCorpus = existsSync(`${corpusDir}/index.tsv`);

// The C interface's setting numbers, and the values given as words.
const SETTINGS = {
  rate: 1, channels: 2, separation: 3, interpolation: 4, precise: 5, rules: 6, repeat: 7, gain: 8, tempoFactor: 9, pitchFactor: 10,
};
const WORDS = { interpolation: { nearest: 0, linear: 1, cubic: 2, sinc: 3 }, rules: { classic: 0, tracker: 1 } };

/** The tool's SETTING=VALUE arguments for the API's settings. */
export function settingArguments(settings = {}) {
  return Object.entries(settings).map(([key, value]) => {
    const number = WORDS[key]?.[value] ?? (typeof value === 'boolean' ? Number(value) : value);
    return `${SETTINGS[key]}=${number}`;
  });
}

/** {sha256, bytes} of the native render, or {failed: the library's words} when it refuses the file. */
export function nativeRender(file, settings) {
  return new Promise((done, fail) => {
    const child = spawn(nativeTool, [file, basename(file), ...settingArguments(settings)],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    const hash = createHash('sha256');
    let bytes = 0, stderr = '';
    child.stdout.on('data', (chunk) => {
      hash.update(chunk);
      bytes += chunk.length;
    });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', fail);
    child.on('close', (status) => {
      if (status === 0) done({ sha256: hash.digest('hex'), bytes });
      else if (status === 1) done({ failed: stderr.trim() });
      else fail(new Error(`${nativeTool} ${file}: status ${status}: ${stderr.trim()}`));
    });
  });
}

/** Runs `work` on every item, `width` at a time; the results in the items' order. */
export async function inParallel(items, width, work) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await work(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, worker));
  return results;
}
