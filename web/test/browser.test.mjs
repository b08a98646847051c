// The player page in headless Chromium, served from 127.0.0.1: render=1
// plays a MOD, an S3M and an XM (and the MOD again in mono at another
// rate) through the AudioWorklet into an
// OfflineAudioContext, and the page's hash and frame count must be the
// native library's. Then the page plays a module and shows its state.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { serve } from '../serve.mjs';
import { findChromium, launchChromium } from './chromium.mjs';
import { distDir } from './dist.mjs';
import { corpusDir, haveCorpus, haveNativeTool, nativeRender, nativeTool } from './native.mjs';

const STEREO = { rate: 44100, channels: 2, interpolation: 'linear' };
const SONGS = [
  ['m__sundance.mod', 'classic', STEREO],
  ['p__data_jack.s3m', 'classic', STEREO],
  ['m__rhino_sting.xm', 'tracker', STEREO],
  ['m__sundance.mod', 'tracker', { rate: 22050, channels: 1, interpolation: 'cubic' }],
];

const chromium = findChromium();
const webDir = fileURLToPath(new URL('..', import.meta.url));
const skip = !chromium ? 'no chromium on PATH (Debian: apt-get install chromium; or set QAV_CHROMIUM)'
  : distDir !== fileURLToPath(new URL('../dist/', import.meta.url)) ? 'the page loads web/dist/ only'
    : false;

let server, browser, base;
before(async () => {
  if (skip) return;
  server = await serve({ '/': webDir, '/modules/': corpusDir });
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium(chromium);
});
after(async () => {
  await browser?.close();
  server?.close();
});

const renderSkip = skip || (!haveCorpus ? `no corpus at ${corpusDir}` : !haveNativeTool ? `no native render tool at ${nativeTool}` : false);

test('render=1 gives the native render\'s hash and length', { skip: renderSkip }, async (t) => {
  for (const [song, rules, settings] of SONGS) {
    await t.test(`${song} (${rules}, ${settings.channels === 2 ? 'stereo' : 'mono'} ${settings.interpolation})`, async () => {
      const native = await nativeRender(`${corpusDir}/${song}`, { rules, ...settings });
      assert.equal(native.failed, undefined, native.failed);
      const query = new URLSearchParams({ src: `/modules/${song}`, render: '1', rules, ...settings });
      const page = await browser.open(`${base}/player.html?${query}`);
      try {
        const result = await page.waitFor(
          "document.getElementById('result')?.hidden === false && document.getElementById('result').textContent || null", 120000);
        assert.equal(result, `${native.sha256} ${native.bytes / 2 / settings.channels}`);
      } finally {
        await page.close();
      }
    });
  }
});

test('the page plays a module and shows where it is', { skip }, async () => {
  const page = await browser.open(`${base}/player.html?src=/modules/${SONGS[0][0]}&play=1`);
  try {
    const shown = await page.waitFor(`(() => {
      const row = document.getElementById('where').textContent;
      const time = document.getElementById('time').textContent;
      return /row \\d+/.test(row) && !time.startsWith('0:00 ') ? { row, time,
        title: document.getElementById('title').textContent,
        meters: document.querySelectorAll('#channels .channel').length,
        lit: [...document.querySelectorAll('#channels .bar')].filter((bar) => parseFloat(bar.style.height) > 0).length,
        rows: document.querySelectorAll('#pattern div').length,
        now: document.querySelector('#pattern .now')?.textContent ?? '',
        error: document.getElementById('error').textContent } : null;
    })()`, 30000);
    assert.equal(shown.error, '');
    assert.equal(shown.meters, 4);
    assert.ok(shown.lit > 0, 'some channel meter shows a sounding voice');
    assert.equal(shown.rows, 9, 'the pattern view shows the rows about the one playing');
    assert.match(shown.now, /^ *\d+ │ .+ │ .+ │ .+ │ .+$/, 'the row playing, a cell per channel');
    assert.match(shown.time, /^0:0[1-9] \/ \d+:\d\d$/);
  } finally {
    await page.close();
  }
});
