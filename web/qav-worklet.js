// The audio thread's side of the player: an AudioWorkletProcessor that owns
// one module and renders it, 128 frames a call, into its output. The page
// compiles qav.wasm and hands the compiled module over in processorOptions:
// this scope can neither fetch nor resolve URLs.
//
// Messages in (node.port): {type: 'load', bytes, options, play}, 'play',
// 'pause', {type: 'seek', seconds}, {type: 'set', key, value},
// {type: 'subsong', index}, {type: 'mute', channel, mute}.
// Messages out: {type: 'loaded', song}, {type: 'subsong', song} (the same
// facts after a subsong was chosen), {type: 'error', code, message},
// {type: 'state', position, channels: [[active, volume, pan, instrument,
// level (0..1, or null under the classic rules)], ...]}, {type: 'ended', frames}.
import { loadQav } from './dist/qav.js';

// How often the position and the channels are reported while playing.
const STATE_PER_SECOND = 30;

class QavPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasmModule, reportState = true } = options.processorOptions;
    this.reportState = reportState;
    this.module = null;
    this.playing = false;
    this.frames = 0;  // frames read since the load
    this.ended = false;
    this.sinceState = 0;
    this.scratch = new Float32Array(128 * 2);
    this.pending = [];
    this.port.onmessage = (event) => (this.qav ? this.handle(event.data) : this.pending.push(event.data));
    loadQav({ module: wasmModule }).then((qav) => {
      this.qav = qav;
      for (const message of this.pending.splice(0)) this.handle(message);
    }, (e) => this.port.postMessage({ type: 'error', code: e.code ?? -1, message: String(e.message ?? e) }));
  }

  handle(message) {
    try {
      switch (message.type) {
        case 'load': return this.load(message);
        case 'play': this.playing = this.module !== null; return undefined;
        case 'pause': this.playing = false; return undefined;
        case 'seek':
          if (!this.module) return undefined;
          this.module.seek(Math.max(0, message.seconds));
          this.ended = this.module.ended;
          this.sendState();
          return undefined;
        case 'set': return this.module?.set(message.key, message.value);
        case 'subsong':
          if (!this.module) return undefined;
          this.module.selectSubsong(message.index);
          this.ended = false;
          this.port.postMessage({ type: 'subsong', song: this.song() });
          this.sendState();
          return undefined;
        case 'mute': return this.module?.muteChannel(message.channel, message.mute);
        default: return undefined;
      }
    } catch (e) {
      this.port.postMessage({ type: 'error', code: e.code ?? -1, message: String(e.message ?? e) });
      return undefined;
    }
  }

  load({ bytes, options, play }) {
    this.module?.destroy();
    this.module = null;
    this.playing = false;
    this.module = this.qav.create(new Uint8Array(bytes), options);
    const m = this.module;
    this.frames = 0;
    this.ended = false;
    this.scratch = new Float32Array(128 * m.get('channels'));
    this.port.postMessage({ type: 'loaded', song: this.song() });
    this.playing = !!play;
    this.sendState();
  }

  song() {
    const m = this.module;
    const samples = [];
    for (let i = 1; i <= m.samples; i++) samples.push(m.sampleName(i));
    return { title: m.title, format: m.format, rules: m.rules, channels: m.channels, orders: m.orders,
      patterns: m.patterns, duration: m.duration, rate: m.get('rate'), samples,
      subsongs: m.subsongs, subsong: m.subsong, longFormat: m.metadata('format') ?? m.format,
      tracker: m.metadata('tracker') ?? '', message: m.metadata('message') ?? '', warnings: m.metadata('warnings') ?? '' };
  }

  sendState() {
    if (!this.module || !this.reportState) return;
    const channels = [];
    for (let i = 0; i < this.module.channels; i++) {
      const c = this.module.channelState(i);
      channels.push([c.active ? 1 : 0, c.volume, c.pan, c.instrument, this.module.channelVu(i)]);
    }
    this.port.postMessage({ type: 'state', position: this.module.position, channels, playing: this.playing });
  }

  process(inputs, outputs) {
    const output = outputs[0];
    if (!this.module || !this.playing || this.ended) return true;  // outputs stay silent
    const width = output.length;
    const quantum = output[0].length;
    const got = this.module.readFloat(quantum, this.scratch);
    const channels = this.module.get('channels');
    const frames = got.length / channels;
    for (let c = 0; c < width; c++) {
      const out = output[c];
      const from = channels === 1 ? 0 : Math.min(c, channels - 1);
      for (let i = 0; i < frames; i++) out[i] = got[i * channels + from];
    }
    this.frames += frames;
    if (frames < quantum) {
      this.ended = true;
      this.playing = false;
      this.sendState();
      this.port.postMessage({ type: 'ended', frames: this.frames });
    } else if ((this.sinceState += frames) >= sampleRate / STATE_PER_SECOND) {
      this.sinceState = 0;
      this.sendState();
    }
    return true;
  }
}

registerProcessor('qav-player', QavPlayer);
