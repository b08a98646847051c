// Module files built in code for the web tests: a short four-channel MOD
// whose notes and effects reach the mixer's main paths, and a PLM that
// asks for a song grid far larger than the file.

// A MOD cell: sample number, Amiga period, effect and its parameter.
function modCell(sample, period, effect = 0, parameter = 0) {
  return [(sample & 0xf0) | (period >> 8), period & 0xff, ((sample & 0x0f) << 4) | effect, parameter];
}

/** Four channels, one 64-row pattern played once (7.68 s at speed 6, tempo 125): two
 * looped instruments, arpeggio, slides, vibrato, a volume slide and a pan. With
 * `twoSongs`, the pattern's last row jumps back to its start and a second order plays
 * the pattern again: two subsongs. */
export function buildMod({ title = 'web fixture', twoSongs = false } = {}) {
  const square = Int8Array.from({ length: 64 }, (_, i) => (i < 32 ? 90 : -90));
  const saw = Int8Array.from({ length: 200 }, (_, i) => Math.round(-120 + (240 * i) / 199));
  const samples = [
    { name: 'square', data: square, volume: 64, loopStart: 0, loopLength: 64 },
    { name: 'saw', data: saw, volume: 48, loopStart: 100, loopLength: 100 },
  ];
  const header = new Uint8Array(1084);
  new TextEncoder().encodeInto(title.slice(0, 20), header.subarray(0, 20));
  samples.forEach((s, i) => {
    const at = 20 + 30 * i;
    new TextEncoder().encodeInto(s.name, header.subarray(at, at + 22));
    const view = new DataView(header.buffer);
    view.setUint16(at + 22, s.data.length / 2);
    header[at + 25] = s.volume;
    view.setUint16(at + 26, s.loopStart / 2);
    view.setUint16(at + 28, s.loopLength / 2);
  });
  for (let i = samples.length; i < 31; i++) new DataView(header.buffer).setUint16(20 + 30 * i + 28, 1);
  header[950] = twoSongs ? 2 : 1;  // song length
  header[953] = twoSongs ? 1 : 0;   // the second order's pattern
  header[951] = 127;
  header.set([...'M.K.'].map((c) => c.charCodeAt(0)), 1080);

  const pattern = new Uint8Array(64 * 4 * 4);
  const put = (row, channel, cell) => pattern.set(cell, (row * 4 + channel) * 4);
  const periods = [428, 381, 339, 320, 285, 254, 226, 214];
  for (let row = 0; row < 64; row += 4) {
    put(row, 0, modCell(1, periods[(row / 4) % 8], 0x0, 0x37));          // arpeggio
    put(row, 1, modCell(2, periods[(row / 4 + 3) % 8] * 2, 0x4, 0x46));  // vibrato
  }
  put(0, 2, modCell(2, 856, 0x1, 0x02));  // slide up
  put(16, 2, modCell(0, 0, 0x2, 0x03));   // slide down
  put(32, 2, modCell(1, 570, 0xa, 0x04)); // volume slide
  put(8, 3, modCell(1, 214, 0x8, 0x40));  // pan
  put(40, 3, modCell(2, 453, 0x3, 0x08)); // slide to the note
  put(48, 3, modCell(0, 0, 0xc, 0x20));   // volume
  put(56, 3, modCell(2, 808, 0xe, 0x93)); // retrigger
  const patterns = [pattern];
  if (twoSongs) {
    patterns.push(pattern.slice());
    put(63, 2, modCell(0, 0, 0xb, 0x00));  // back to order 0, in the first copy only
  }

  const data = samples.map((s) => new Uint8Array(s.data.buffer));
  const file = new Uint8Array(header.length + patterns.length * pattern.length + data.reduce((n, d) => n + d.length, 0));
  file.set(header, 0);
  let at = header.length;
  for (const p of patterns) {
    file.set(p, at);
    at += p.length;
  }
  for (const d of data) {
    file.set(d, at);
    at += d.length;
  }
  return file;
}

/** A PLM of `channels` channels whose one order entry places a one-row pattern at
 * row `row`: the song grid it asks for is row x channels cells, from a file of 141 bytes. */
export function buildHugeGridPlm({ channels = 255, row = 65000 } = {}) {
  const headerSize = 96;
  const file = new Uint8Array(headerSize + 4 + 4 + 32 + 5);
  const view = new DataView(file.buffer);
  file.set([0x50, 0x4c, 0x4d, 0x1a], 0);  // PLM\x1A
  file[4] = headerSize;
  file[5] = 0x10;
  file[54] = channels;
  file[58] = 125;  // tempo
  file[59] = 6;    // speed
  file.fill(7, 60, 92);
  file[93] = 1;    // patterns
  view.setUint16(94, 1, true);  // orders
  view.setUint16(headerSize, row, true);
  const patternAt = headerSize + 8;
  view.setUint32(headerSize + 4, patternAt, true);
  view.setUint32(patternAt, 32 + 5, true);
  file[patternAt + 4] = 1;  // rows
  file[patternAt + 5] = 1;  // channels
  file.set([0x00, 0, 0xff, 0, 0], patternAt + 32);
  return file;
}
