
// ---- The JavaScript API over the C interface (web/README.md) ----
// build.sh appends this to emscripten's loader, whose factory is
// createQavRuntime above, so that dist/qav.js is one ES module.

/** A failed call: `code` is the C interface's error number, `message` says what failed. */
export class QavError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'QavError';
    this.code = code;
  }
}

/** The error numbers of include/qav/qav.h. */
export const QavErrorCode = Object.freeze({
  OK: 0, ARGUMENT: 1, FORMAT: 2, NOT_PLAYABLE: 3, TOO_LARGE: 4, MEMORY: 5, READ: 6, STATE: 7, UNSUPPORTED: 8,
});

// The settings by their JavaScript names, and the values given as words.
const SETTINGS = Object.freeze({
  rate: 1, channels: 2, separation: 3, interpolation: 4, precise: 5, rules: 6, repeat: 7, gain: 8,
  tempoFactor: 9, pitchFactor: 10,
});
const WORDS = Object.freeze({
  interpolation: { nearest: 0, linear: 1, cubic: 2, sinc: 3 },
  rules: { classic: 0, tracker: 1 },
  precise: { false: 0, true: 1 },
});
const PAGE = 65536;
// The loader's own first memory size (emscripten's INITIAL_MEMORY): a
// memory handed to it must start at least this large.
const INITIAL_BYTES = 16 * 1024 * 1024;
const DETAIL_BYTES = 512;
const POSITION_FIELDS = ['order', 'pattern', 'row', 'tick', 'speed', 'tempo', 'pass', 'seconds'];
const CHANNEL_FIELDS = ['active', 'instrument', 'period', 'frequency', 'volume', 'pan'];
const CELL_FIELDS = ['note', 'instrument', 'volume', 'effect', 'param'];
const ORDER_OUTSIDE = -2;
const CELL_TEXT_BYTES = 64;

const isNode = typeof process === 'object' && typeof process.versions === 'object' && !!process.versions.node;

async function compiledWasm(options) {
  if (options.module instanceof WebAssembly.Module) return options.module;
  if (options.wasmBinary) return WebAssembly.compile(options.wasmBinary);
  const url = options.wasmURL ?? new URL('qav.wasm', import.meta.url);
  if (isNode && String(url).startsWith('file:')) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(new URL(url)));
  }
  const response = await fetch(url);
  if (!response.ok) throw new QavError(QavErrorCode.READ, `cannot fetch '${url}': HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

function settingNumber(key) {
  const number = typeof key === 'number' ? key : SETTINGS[key];
  if (!Number.isInteger(number)) throw new QavError(QavErrorCode.ARGUMENT, `unknown setting '${key}'`);
  return number;
}

function settingValue(key, value) {
  const words = WORDS[key];
  if (words && (typeof value === 'string' || typeof value === 'boolean')) {
    const number = words[String(value)];
    if (number === undefined) {
      throw new QavError(QavErrorCode.ARGUMENT, `${key} must be one of ${Object.keys(words).join(', ')}, not '${value}'`);
    }
    return number;
  }
  if (!Number.isInteger(value)) throw new QavError(QavErrorCode.ARGUMENT, `${key} must be an integer, not '${value}'`);
  return value;
}

/**
 * Loads the WebAssembly module and returns the library.
 * options.module: a compiled WebAssembly.Module (an AudioWorklet gets one posted);
 * options.wasmBinary: the bytes of qav.wasm; options.wasmURL: where to fetch it
 * (default: qav.wasm beside qav.js, read from disk under node);
 * options.maximumMemory: the most memory, in bytes, the instance may grow to.
 */
export async function loadQav(options = {}) {
  const wasm = await compiledWasm(options);
  const incoming = {
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
      return {};
    },
    // Names the wasm file without resolving it against the script's URL:
    // an AudioWorklet scope has no URL class.
    locateFile: (file) => file,
    print: () => {},
    printErr: () => {},
  };
  if (options.maximumMemory !== undefined) {
    const pages = Math.floor(options.maximumMemory / PAGE);
    if (!(pages * PAGE >= INITIAL_BYTES)) {
      throw new QavError(QavErrorCode.ARGUMENT, `maximumMemory must be at least ${INITIAL_BYTES} bytes`);
    }
    incoming.wasmMemory = new WebAssembly.Memory({ initial: INITIAL_BYTES / PAGE, maximum: pages });
  }
  return new Qav(await createQavRuntime(incoming));
}

class Qav {
  #rt;
  constructor(runtime) {
    this.#rt = runtime;
    this.version = runtime.UTF8ToString(runtime._qav_version_string());
  }

  /** A short description of an error number. */
  errorString(code) {
    return this.#rt.UTF8ToString(this.#rt._qav_error_string(code));
  }

  /**
   * Loads a module from its bytes. options (all optional): rules ('classic' or
   * 'tracker'), rate, channels (1 or 2), interpolation ('nearest', 'linear',
   * 'cubic'), separation, precise, repeat, gain (millibels), name (chooses the
   * loader for content without a signature, and names the module in errors).
   */
  create(bytes, options = {}) {
    if (!(bytes instanceof Uint8Array)) {
      if (bytes instanceof ArrayBuffer) bytes = new Uint8Array(bytes);
      else throw new QavError(QavErrorCode.ARGUMENT, 'create needs the module as a Uint8Array or ArrayBuffer');
    }
    const rt = this.#rt;
    const settings = [];
    for (const [key, value] of Object.entries(options)) {
      if (key === 'name' || value === undefined) continue;
      settings.push([settingNumber(key), settingValue(key, value)]);
    }
    const name = options.name === undefined ? null : String(options.name);
    const nameBytes = name === null ? 0 : rt.lengthBytesUTF8(name) + 1;
    // One block: the bytes, the settings, the name, the error and its detail.
    const settingsAt = (bytes.length + 7) & ~7;
    const nameAt = settingsAt + settings.length * 8;
    const errorAt = (nameAt + nameBytes + 3) & ~3;
    const detailAt = errorAt + 4;
    const block = rt._malloc(detailAt + DETAIL_BYTES);
    if (!block) throw new QavError(QavErrorCode.MEMORY, 'no memory for the module\'s bytes');
    try {
      rt.HEAPU8.set(bytes, block);
      settings.forEach(([setting, value], i) => {
        rt.HEAP32[(block + settingsAt) / 4 + 2 * i] = setting;
        rt.HEAP32[(block + settingsAt) / 4 + 2 * i + 1] = value;
      });
      if (name !== null) rt.stringToUTF8(name, block + nameAt, nameBytes);
      const handle = rt._qav_module_create_detailed(block, bytes.length, name === null ? 0 : block + nameAt,
        block + settingsAt, settings.length, 0, 0, block + errorAt, block + detailAt, DETAIL_BYTES);
      if (!handle) {
        const code = rt.HEAP32[(block + errorAt) / 4];
        throw new QavError(code, rt.UTF8ToString(block + detailAt) || this.errorString(code));
      }
      return new QavModule(rt, handle, this);
    } finally {
      rt._free(block);
    }
  }
}

class QavModule {
  #rt;
  #qav;
  #handle;
  #buffer = 0;  // a block in the instance's memory for reads and the state calls
  #bufferBytes = 0;

  constructor(runtime, handle, qav) {
    this.#rt = runtime;
    this.#handle = handle;
    this.#qav = qav;
  }

  #live() {
    if (!this.#handle) throw new QavError(QavErrorCode.ARGUMENT, 'the module has been destroyed');
    return this.#handle;
  }

  #check(code, what) {
    if (code !== QavErrorCode.OK) throw new QavError(code, `${what}: ${this.#qav.errorString(code)}`);
  }

  #scratch(bytes) {
    if (bytes > this.#bufferBytes) {
      const block = this.#rt._malloc(bytes);
      if (!block) throw new QavError(QavErrorCode.MEMORY, `no memory for ${bytes} bytes of output`);
      this.#rt._free(this.#buffer);
      this.#buffer = block;
      this.#bufferBytes = bytes;
    }
    return this.#buffer;
  }

  #frameCount(frames, into, width) {
    if (into !== undefined) frames = Math.min(frames ?? Infinity, Math.floor(into.length / width));
    if (!Number.isInteger(frames) || frames < 0) {
      throw new QavError(QavErrorCode.ARGUMENT, `frames must be a whole number, not '${frames}'`);
    }
    return frames;
  }

  #readWith(call, heap, bytesPerSample, frames, into) {
    const handle = this.#live();
    const width = this.#rt._qav_module_get(handle, SETTINGS.channels);
    frames = this.#frameCount(frames, into, width);
    const at = this.#scratch(Math.max(frames * width * bytesPerSample, 8));
    const got = call(handle, at, frames);
    const samples = this.#rt[heap].subarray(at / bytesPerSample, at / bytesPerSample + got * width);
    if (into === undefined) return samples.slice();
    into.set(samples);
    return into.subarray(0, got * width);
  }

  /** The next frames as an Int16Array of interleaved samples; shorter at the end, then empty.
   * With `into`, fills it (at most its length in frames) and returns the part written. */
  read(frames, into) {
    return this.#readWith(this.#rt._qav_module_read, 'HEAP16', 2, frames, into);
  }

  /** As read, in floats: each 16-bit sample / 32768. */
  readFloat(frames, into) {
    return this.#readWith(this.#rt._qav_module_read_float, 'HEAPF32', 4, frames, into);
  }

  /** One pass's length in seconds, found without rendering. */
  get duration() { return this.#rt._qav_module_duration_seconds(this.#live()); }

  seek(seconds) {
    if (typeof seconds !== 'number') throw new QavError(QavErrorCode.ARGUMENT, `seek needs seconds, not '${seconds}'`);
    this.#check(this.#rt._qav_module_seek_seconds(this.#live(), seconds), `seek(${seconds})`);
  }

  seekOrderRow(order, row = 0) {
    if (!Number.isInteger(order) || !Number.isInteger(row)) {
      throw new QavError(QavErrorCode.ARGUMENT, `seekOrderRow needs whole numbers, not '${order}', '${row}'`);
    }
    this.#check(this.#rt._qav_module_seek_order_row(this.#live(), order, row), `seekOrderRow(${order}, ${row})`);
  }

  #fields(names, call, what) {
    const at = this.#scratch(names.length * 8);
    this.#check(call(at), what);
    const values = this.#rt.HEAPF64.subarray(at / 8, at / 8 + names.length);
    return Object.fromEntries(names.map((name, i) => [name, values[i]]));
  }

  /** {order, pattern, row, tick, speed, tempo, pass, seconds} of the tick read last. */
  get position() {
    const handle = this.#live();
    return this.#fields(POSITION_FIELDS, (at) => this.#rt._qav_web_position(handle, at), 'position');
  }

  /** {active, instrument, period, frequency, volume, pan} of channel i (from 0). */
  channelState(i) {
    const handle = this.#live();
    if (!Number.isInteger(i)) throw new QavError(QavErrorCode.ARGUMENT, `channelState needs a channel number, not '${i}'`);
    const state = this.#fields(CHANNEL_FIELDS, (at) => this.#rt._qav_web_channel_state(handle, i, at), `channelState(${i})`);
    state.active = state.active !== 0;
    return state;
  }

  // ---- The pattern view: the song as its file stores it, the same under both rules.

  /** The pattern order `order` plays; -1 for a marker (S3M's +++ and ---, a 669's end). */
  orderPattern(order) {
    const pattern = this.#rt._qav_module_order_pattern(this.#live(), order);
    if (!Number.isInteger(order) || pattern === ORDER_OUTSIDE) {
      throw new QavError(QavErrorCode.ARGUMENT, `orderPattern(${order}): outside the order list (0 to ${this.orders - 1})`);
    }
    return pattern;
  }

  /** The rows of `pattern` (from 0); 0 for a pattern the file lacks. */
  patternRows(pattern) { return this.#rt._qav_module_pattern_rows(this.#live(), pattern); }

  /** {note, instrument, volume, effect, param} of one cell, in the format's own numbers
   * (include/qav/qav.h, qav_cell: note 0 none, 1..120 C-0..B-9, 253 fade, 254 cut, 255 off;
   * volume and effect -1 none). */
  patternCell(pattern, row, channel) {
    const handle = this.#live();
    const where = `patternCell(${pattern}, ${row}, ${channel})`;
    if (![pattern, row, channel].every(Number.isInteger)) throw new QavError(QavErrorCode.ARGUMENT, `${where}: whole numbers only`);
    return this.#fields(CELL_FIELDS, (at) => this.#rt._qav_web_pattern_cell(handle, pattern, row, channel, at), where);
  }

  /** The cell as its tracker shows it: "C-4 01 40 A0F" in Scream Tracker 3, "C-2 01 A0F" in ProTracker. */
  formatCell(pattern, row, channel) {
    const handle = this.#live();
    if (![pattern, row, channel].every(Number.isInteger)) {
      throw new QavError(QavErrorCode.ARGUMENT, `formatCell(${pattern}, ${row}, ${channel}): whole numbers only`);
    }
    const at = this.#scratch(CELL_TEXT_BYTES);
    const length = this.#rt._qav_module_format_cell(handle, pattern, row, channel, at, CELL_TEXT_BYTES);
    if (length === 0) {
      throw new QavError(QavErrorCode.ARGUMENT, `formatCell(${pattern}, ${row}, ${channel}): outside the song`);
    }
    if (length >= CELL_TEXT_BYTES) {
      const wide = this.#scratch(length + 1);
      this.#rt._qav_module_format_cell(handle, pattern, row, channel, wide, length + 1);
      return this.#string(wide);
    }
    return this.#string(at);
  }

  /** Instruments apart from samples (XM): their count, 0 where cells name samples. */
  get instruments() { return this.#rt._qav_module_instruments(this.#live()); }
  /** The name of instrument n, counted from 1. */
  instrumentName(n) { return this.#string(this.#rt._qav_module_instrument_name(this.#live(), n)); }

  // ---- Subsongs: songs sharing one order list, found as libopenmpt finds them.

  /** How many subsongs (at least 1). */
  get subsongs() { return this.#rt._qav_module_subsongs(this.#live()); }
  /** The subsong chosen, from 0. */
  get subsong() { return this.#rt._qav_module_current_subsong(this.#live()); }
  /** Chooses subsong i and puts the module at its start; the duration, seeks, repeats
   * and the position then speak of it. */
  selectSubsong(i) {
    if (!Number.isInteger(i)) throw new QavError(QavErrorCode.ARGUMENT, `selectSubsong needs a number, not '${i}'`);
    this.#check(this.#rt._qav_module_select_subsong(this.#live(), i), `selectSubsong(${i}) of ${this.subsongs}`);
  }

  // ---- Per-channel level and mute, under the tracker rules.

  /** 0..1, channel i's loudest sample in what the last read returned; null under the
   * classic rules, whose mixer has no per-channel level. Metering starts with the first
   * call (which gives 0). */
  channelVu(i) {
    const level = this.#rt._qav_module_channel_vu(this.#live(), i);
    return level < 0 ? null : level;
  }

  /** Silences channel i (or lets it sound again with `mute` false) from the next tick;
   * QAV_ERROR_UNSUPPORTED under the classic rules. */
  muteChannel(i, mute = true) {
    if (!Number.isInteger(i)) throw new QavError(QavErrorCode.ARGUMENT, `muteChannel needs a channel number, not '${i}'`);
    this.#check(this.#rt._qav_module_mute_channel(this.#live(), i, mute ? 1 : 0), `muteChannel(${i}, ${!!mute})`);
  }

  /** Passes after the first: 0 plays once, -1 for ever. */
  setRepeat(n) { this.set('repeat', n); }

  /** Changes a setting (the names of create's options); see web/README.md for which are live. */
  set(key, value) {
    const handle = this.#live();
    const number = settingNumber(key);
    this.#check(this.#rt._qav_module_set(handle, number, settingValue(key, value)), `set('${key}', ${value})`);
  }

  /** A setting's value as a number. */
  get(key) { return this.#rt._qav_module_get(this.#live(), settingNumber(key)); }

  /** Stops each pass before the first tick past `seconds`. */
  setMaxSeconds(seconds) {
    this.#check(this.#rt._qav_module_set_max_seconds(this.#live(), seconds), `setMaxSeconds(${seconds})`);
  }

  get ended() { return this.#rt._qav_module_ended(this.#live()) !== 0; }
  get limitReached() { return this.#rt._qav_module_limit_reached(this.#live()) !== 0; }
  get title() { return this.#string(this.#rt._qav_module_title(this.#live())); }
  get format() { return this.#string(this.#rt._qav_module_format(this.#live())); }
  get rules() { return this.#string(this.#rt._qav_module_rules(this.#live())); }
  get channels() { return this.#rt._qav_module_channels(this.#live()); }
  get orders() { return this.#rt._qav_module_orders(this.#live()); }
  get patterns() { return this.#rt._qav_module_patterns(this.#live()); }
  get samples() { return this.#rt._qav_module_samples(this.#live()); }
  get secondsRendered() { return this.#rt._qav_module_seconds_rendered(this.#live()); }
  /** What the file says about itself: 'title', 'message', 'artist', 'date', 'warnings',
   * 'format' (the long name), 'tracker', 'signature' (include/qav/qav.h lists them);
   * '' when the file does not tell, null for a key this version does not know. */
  metadata(key) {
    const rt = this.#rt;
    const handle = this.#live();
    const text = String(key);
    const bytes = rt.lengthBytesUTF8(text) + 1;
    const at = this.#scratch(bytes);
    rt.stringToUTF8(text, at, bytes);
    const value = rt._qav_module_metadata(handle, at);
    return value ? this.#string(value) : null;
  }

  /** The name of sample (or instrument) n, counted from 1. */
  sampleName(n) { return this.#string(this.#rt._qav_module_sample_name(this.#live(), n)); }

  // The module's own text (titles, sample names) is bytes in the tracker's
  // code page, not UTF-8: each byte becomes the character of that number.
  #string(pointer) {
    if (!pointer) return '';
    const heap = this.#rt.HEAPU8;
    let end = pointer;
    while (heap[end] !== 0) end++;
    return String.fromCharCode(...heap.subarray(pointer, end));
  }

  /** Frees the module; every later call throws. Calling it again does nothing. */
  destroy() {
    if (!this.#handle) return;
    this.#rt._qav_module_destroy(this.#handle);
    this.#rt._free(this.#buffer);
    this.#handle = 0;
    this.#buffer = 0;
    this.#bufferBytes = 0;
  }
}
