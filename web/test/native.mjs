// The native build's render of a module, for the web tests to compare with:
// the program writes raw PCM to standard output with the same settings.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

const root = new URL('../../', import.meta.url).pathname;
export const programPath = resolve(process.env.QAV_PROGRAM ?? `${root}build/redevurur`);
export const corpusDir = resolve(process.env.QAV_CORPUS_DIR ?? `${root}../shared/corpus`);
export const haveProgram = existsSync(programPath);
export const haveCorpus = existsSync(`${corpusDir}/index.tsv`);

/** The program's options for the API's settings. */
export function programOptions({ rules, rate, channels, interpolation, separation, precise, gain } = {}) {
  const args = [];
  args.push(rules === 'tracker' ? '--tracker' : '--classic');
  if (rate) args.push('--rate', String(rate));
  if (channels === 2) args.push(separation === undefined ? '--stereo' : `--stereo=${separation}`);
  if (interpolation) args.push('--interpolation', interpolation);
  if (precise) args.push('--precise');
  if (gain) args.push('--gain', String(gain / 100));
  return args;
}

/** {sha256, bytes} of the program's PCM, or {failed: stderr} when it renders nothing. */
export function nativeRender(file, settings) {
  return new Promise((done, fail) => {
    const child = spawn(programPath, ['-q', ...programOptions(settings), '-o', '-', file],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    const hash = createHash('sha256');
    let bytes = 0, stderr = '';
    child.stdout.on('data', (chunk) => {
      hash.update(chunk);
      bytes += chunk.length;
    });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', fail);
    child.on('close', (status) => done(status === 0 ? { sha256: hash.digest('hex'), bytes } : { failed: stderr.trim() }));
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
