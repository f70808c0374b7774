// The page's sound: an audio worklet that runs the engine's module on the audio thread and
// renders each quantum at the context's rate. Messages from the page:
//   { type: 'load', bytes, name, mode }   load a song (an ArrayBuffer) and make its player
//   { type: 'mode', mode }                 the same song in another playback mode, from its start
//   { type: 'play', capture }              play from the start; capture: also send back the
//                                          first so many frames rendered (for the page's tests)
//   { type: 'stop' }                       silence, until the next play
// and to it: 'loaded' (the song's facts), 'refused' (the loader's reason), 'position',
// 'captured' (frames) and 'failed' (the module failed; the sound stops).
import { Engine, PLAYBACK } from './engine.js';

const QUANTUM = 128;  // frames per process call
const REPORTS_PER_SECOND = 25;

class BrindlewickProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = new Engine(new WebAssembly.Instance(options.processorOptions.module, {}));
    this.song = 0;
    this.player = null;
    this.mode = PLAYBACK.compact;
    this.playing = false;
    this.capture = null;
    this.untilReport = 0;
    this.port.onmessage = (event) => this.guarded(() => this.receive(event.data));
  }

  guarded(work) {
    try {
      return work();
    } catch (error) {
      this.playing = false;
      this.port.postMessage({ type: 'failed', reason: String(error && error.message ? error.message : error) });
      return false;
    }
  }

  receive(message) {
    if (message.type === 'load') this.load(message);
    else if (message.type === 'mode') {
      this.mode = PLAYBACK[message.mode];
      if (this.song) this.startPlayer();
    } else if (message.type === 'play') {
      if (!this.player) return;
      this.engine.restart(this.player, 0);
      this.capture = message.capture > 0 ? { data: new Int16Array(message.capture * 2), done: 0 } : null;
      this.playing = true;
      this.report();
    } else if (message.type === 'stop') {
      this.playing = false;
      this.report();
    }
  }

  // A refused file leaves the song that was there in place.
  load(message) {
    const { song, reason } = this.engine.loadSong(new Uint8Array(message.bytes));
    if (!song) {
      this.port.postMessage({ type: 'refused', name: message.name, reason });
      return;
    }
    this.dropSong();
    this.song = song;
    this.mode = PLAYBACK[message.mode];
    this.startPlayer();
    this.port.postMessage({ type: 'loaded', name: message.name, info: this.engine.songInfo(song) });
  }

  startPlayer() {
    if (this.player) this.engine.freePlayer(this.player);
    this.player = this.engine.newPlayer(this.song, this.mode, sampleRate, QUANTUM);
    this.playing = false;
    this.capture = null;
  }

  dropSong() {
    if (this.player) this.engine.freePlayer(this.player);
    if (this.song) this.engine.freeSong(this.song);
    this.player = null;
    this.song = 0;
  }

  report() {
    const position = this.player ? this.engine.position(this.player) : null;
    this.port.postMessage({ type: 'position', playing: this.playing, position });
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    if (!this.playing) return true;  // the outputs start silent
    return this.guarded(() => {
      const frames = this.engine.render(this.player, left.length);
      for (let i = 0; i < left.length; i++) {
        left[i] = frames[2 * i] / 32768;
        right[i] = frames[2 * i + 1] / 32768;
      }
      this.keep(frames);
      this.untilReport -= left.length;
      if (this.untilReport <= 0) {
        this.untilReport = sampleRate / REPORTS_PER_SECOND;
        this.report();
      }
      return true;
    });
  }

  keep(frames) {
    const capture = this.capture;
    if (!capture) return;
    const count = Math.min(frames.length, capture.data.length - capture.done);
    capture.data.set(frames.subarray(0, count), capture.done);
    capture.done += count;
    if (capture.done === capture.data.length) {
      this.port.postMessage({ type: 'captured', rate: sampleRate, data: capture.data }, [capture.data.buffer]);
      this.capture = null;
    }
  }
}

registerProcessor('brindlewick', BrindlewickProcessor);
