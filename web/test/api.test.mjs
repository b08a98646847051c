// The JavaScript API on modules built in code: what it returns, what it
// refuses and how, and that running out of memory is an error the instance
// survives.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { buildHugeGridPlm, buildMod } from './fixtures.mjs';
import { loadQav, QavError, QavErrorCode } from './dist.mjs';

const qav = await loadQav();
const mod = buildMod();

function renderAll(m, chunk = 4096) {
  const parts = [];
  for (let pcm; (pcm = m.read(chunk)).length > 0;) parts.push(pcm);
  const all = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

function fresh(options = {}) {
  return qav.create(mod, { name: 'fixture.mod', ...options });
}

test('a module tells what it is and renders exactly its duration', () => {
  const m = fresh({ rate: 22050, channels: 2 });
  assert.equal(m.title, 'web fixture');
  assert.equal(m.format, 'MOD');
  assert.equal(m.rules, 'classic');
  assert.equal(m.channels, 4);
  assert.equal(m.sampleName(2), 'saw');
  assert.equal(m.sampleName(99), '');
  const metadata = { title: 'web fixture', format: 'ProTracker (MOD)', tracker: 'ProTracker', signature: 'M.K.',
    message: '', warnings: '', 'no such key': null };
  for (const [key, value] of Object.entries(metadata)) assert.equal(m.metadata(key), value, key);
  assert.equal(m.duration, 7.68);
  const pcm = renderAll(m);
  assert.equal(pcm.length, 7.68 * 22050 * 2);
  assert.ok(pcm.some((s) => s !== 0), 'the song is not silent');
  assert.ok(m.ended);
  assert.equal(m.read(100).length, 0);
  m.destroy();
});

test('the samples are the same whatever the read sizes, in ints, floats and given arrays', () => {
  const whole = renderAll(fresh(), 1 << 20);
  const odd = fresh();
  const pieces = [];
  for (const size of [1, 7, 441, 1000, 3675, 13]) pieces.push(...odd.read(size));
  const rest = renderAll(odd, 999);
  assert.deepEqual(Int16Array.from([...pieces, ...rest]), whole);

  const floats = fresh();
  const f = floats.readFloat(5000);
  assert.deepEqual(Float32Array.from(whole.subarray(0, 5000), (s) => s / 32768), f);

  const into = fresh();
  const target = new Int16Array(300);
  const part = into.read(undefined, target);
  assert.equal(part.buffer, target.buffer, 'read(undefined, into) fills the given array');
  assert.deepEqual(part, whole.subarray(0, 300));
  assert.equal(into.read(50, target).length, 50, 'frames below the array\'s length are honoured');
});

test('seeking gives the frames a read from the start gives there', () => {
  const rate = 44100;
  const whole = renderAll(fresh());
  const m = fresh();
  for (const seconds of [3.3, 0.5, 7.0]) {
    m.seek(seconds);
    const from = Math.ceil(seconds * rate - 1e-6);
    assert.deepEqual(m.read(2000), whole.subarray(from, from + 2000), `seek(${seconds})`);
  }
  m.seekOrderRow(0, 32);
  assert.deepEqual(m.position.row, 32);
  m.seek(100);
  assert.equal(m.read(10).length, 0, 'past the end reads nothing');
});

test('position and channel state describe the tick read last', () => {
  const m = fresh();
  m.read(44100 * 2);
  const at = m.position;
  assert.deepEqual(Object.keys(at), ['order', 'pattern', 'row', 'tick', 'speed', 'tempo', 'pass', 'seconds']);
  assert.equal(at.speed, 6);
  assert.equal(at.tempo, 125);
  assert.ok(at.row >= 16 && at.row < 18, `row ${at.row} two seconds in`);
  const channel = m.channelState(0);
  assert.equal(channel.active, true);
  assert.equal(channel.instrument, 1);
  assert.ok(channel.frequency > 0);
  assert.ok(channel.pan >= 0 && channel.pan <= 255);
});

test('the pattern view reads the cells as the file stores them', () => {
  const m = fresh({ rules: 'tracker' });
  assert.equal(m.orderPattern(0), 0);
  assert.equal(m.patternRows(0), 64);
  assert.equal(m.patternRows(7), 0, 'a pattern the file lacks');
  assert.equal(m.instruments, 0, 'a MOD\'s cells name samples');
  const cases = [
    // row, channel, cell, as ProTracker shows it
    [0, 0, { note: 25, instrument: 1, volume: -1, effect: 0, param: 0x37 }, 'C-2 01 037'],
    [8, 3, { note: 37, instrument: 1, volume: -1, effect: 8, param: 0x40 }, 'C-3 01 840'],
    [16, 2, { note: 0, instrument: 0, volume: -1, effect: 2, param: 0x03 }, '--- 00 203'],
    [1, 0, { note: 0, instrument: 0, volume: -1, effect: -1, param: 0 }, '--- 00 000'],
  ];
  for (const [row, channel, cell, text] of cases) {
    assert.deepEqual(m.patternCell(0, row, channel), cell, `row ${row}, channel ${channel}`);
    assert.equal(m.formatCell(0, row, channel), text, `row ${row}, channel ${channel}`);
  }
  for (const call of [() => m.orderPattern(1), () => m.patternCell(0, 64, 0), () => m.formatCell(0, 0, 4)]) {
    assert.throws(call, (e) => e instanceof QavError && e.code === QavErrorCode.ARGUMENT);
  }
});

test('subsongs: each has its own start and length', () => {
  const m = qav.create(buildMod({ twoSongs: true }), { name: 'two.mod', rules: 'tracker' });
  assert.equal(m.subsongs, 2);
  assert.equal(m.subsong, 0);
  const first = m.duration;
  assert.ok(Math.abs(first - 7.68) < 0.01, `the first lasts its pattern (${first} s)`);
  m.selectSubsong(1);
  assert.equal(m.subsong, 1);
  assert.ok(Math.abs(m.duration - 7.68) < 0.01, `so does the second (${m.duration} s)`);
  m.read(1000);
  assert.equal(m.position.order, 1);
  assert.throws(() => m.selectSubsong(2), (e) => e instanceof QavError && e.code === QavErrorCode.ARGUMENT);
});

test('muting and metering channels under the tracker rules', () => {
  const plain = renderAll(fresh({ rules: 'tracker' }));
  const muted = (channels) => {
    const m = fresh({ rules: 'tracker' });
    for (const c of channels) m.muteChannel(c);
    return renderAll(m);
  };
  assert.ok(muted([0, 1, 2, 3]).every((s) => s === 0), 'every channel muted is silence');
  const without0 = muted([0]);
  assert.ok(without0.some((s) => s !== 0) && without0.some((s, i) => s !== plain[i]), 'one channel muted is another render');
  const back = fresh({ rules: 'tracker' });
  back.muteChannel(0);
  back.muteChannel(0, false);
  assert.deepEqual(renderAll(back), plain, 'unmuted before reading: the plain render');

  const meter = fresh({ rules: 'tracker' });
  assert.equal(meter.channelVu(0), 0, 'the first call starts metering');
  meter.read(4410);
  assert.ok(meter.channelVu(0) > 0 && meter.channelVu(0) <= 1);
  assert.equal(fresh().channelVu(0), null, 'the classic rules have no per-channel level');
  assert.throws(() => fresh().muteChannel(0), (e) => e instanceof QavError && e.code === QavErrorCode.UNSUPPORTED);
});

test('repeats and live settings', () => {
  const once = renderAll(fresh());
  const twice = fresh();
  twice.setRepeat(1);
  assert.equal(renderAll(twice).length, 2 * once.length);

  const m = fresh();
  m.read(100);
  m.set('interpolation', 'cubic');  // live: allowed after reading began
  m.set('gain', -600);
  assert.equal(m.get('interpolation'), 2);
});

test('failures throw a QavError with the C error number and a message', () => {
  const cases = [
    ['not a module', () => qav.create(new Uint8Array(2000), { name: 'notes.txt' }), QavErrorCode.FORMAT, /notes\.txt/],
    ['a setting out of range', () => fresh({ rate: 5 }), QavErrorCode.ARGUMENT, /./],
    ['an unknown setting', () => fresh({ loudness: 3 }), QavErrorCode.ARGUMENT, /loudness/],
    ['an unknown word', () => fresh({ interpolation: 'lanczos' }), QavErrorCode.ARGUMENT, /nearest, linear, cubic, sinc/],
    ['no bytes', () => qav.create('song.mod'), QavErrorCode.ARGUMENT, /Uint8Array/],
    ['a negative seek', () => fresh().seek(-1), QavErrorCode.ARGUMENT, /seek\(-1\)/],
    ['a row never played', () => fresh().seekOrderRow(5, 0), QavErrorCode.ARGUMENT, /seekOrderRow\(5, 0\)/],
    ['a channel out of range', () => fresh().channelState(4), QavErrorCode.ARGUMENT, /channelState\(4\)/],
    ['a fixed setting after reading', () => { const m = fresh(); m.read(10); m.set('rate', 48000); }, QavErrorCode.STATE, /rate/],
    ['a call after destroy', () => { const m = fresh(); m.destroy(); m.read(10); }, QavErrorCode.ARGUMENT, /destroyed/],
  ];
  for (const [what, call, code, message] of cases) {
    assert.throws(call, (e) => {
      assert.ok(e instanceof QavError, `${what}: ${e}`);
      assert.equal(e.code, code, what);
      assert.match(e.message, message, what);
      return true;
    }, what);
  }
});

test('loadQav refuses a memory limit below the loader\'s own start', async () => {
  await assert.rejects(loadQav({ maximumMemory: 1 << 20 }),
    (e) => e instanceof QavError && e.code === QavErrorCode.ARGUMENT && /maximumMemory/.test(e.message));
});

test('an XM is refused under the classic rules with the native words', () => {
  const xm = new Uint8Array(400);
  xm.set(new TextEncoder().encode('Extended Module: '), 0);
  assert.throws(() => qav.create(xm, { name: 'song.xm' }),
    (e) => e.code === QavErrorCode.NOT_PLAYABLE && /^'song\.xm' is an XM file, which is described but not played/.test(e.message));
});

test('running out of memory is QAV_ERROR_MEMORY and the instance goes on working', async () => {
  const small = await loadQav({ maximumMemory: 32 << 20 });
  const reference = renderAll(fresh());
  for (const rules of ['classic', 'tracker']) {
    assert.throws(() => small.create(buildHugeGridPlm(), { name: 'huge.plm', rules }),
      (e) => e instanceof QavError && e.code === QavErrorCode.MEMORY && e.message === 'out of memory', rules);
    const m = small.create(mod, { name: 'fixture.mod' });
    assert.deepEqual(renderAll(m), reference, `a render after the failure (${rules})`);
    m.destroy();
  }
});
