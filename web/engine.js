// The engine's WebAssembly module seen from JavaScript: songs, players and frames through
// the public calls (include/brindlewick.h). Used by the audio worklet and by the tests.

export const PLAYBACK = { compact: 0, tracker: 1 };

// The public records as the module lays them out (32-bit; checked when it is built).
const SONG_INFO_BYTES = 56;
const POSITION_BYTES = 40;

export class Engine {
  // instance: a WebAssembly.Instance of brindlewick.wasm.
  constructor(instance) {
    this.calls = instance.exports;
    this.scratch = this.alloc(Math.max(SONG_INFO_BYTES, POSITION_BYTES) + 8);
  }

  static async fromBytes(bytes) {
    const { instance } = await WebAssembly.instantiate(bytes, {});
    return new Engine(instance);
  }

  alloc(bytes) {
    const address = this.calls.bw_web_alloc(bytes);
    if (!address) throw new Error('the module is out of memory');
    return address;
  }

  // The module's memory can grow at any call: views are made afresh each time.
  view() {
    return new DataView(this.calls.memory.buffer);
  }

  text(address, limit = 256) {
    const memory = this.calls.memory.buffer;
    const bytes = new Uint8Array(memory, address, Math.min(limit, memory.byteLength - address));
    let end = bytes.indexOf(0);
    if (end < 0) end = limit;
    let s = '';
    // Song and instrument names are bytes of no fixed character set: shown as Latin-1.
    for (let i = 0; i < end; i++) s += String.fromCharCode(bytes[i]);
    return s;
  }

  // Loads an XM file (a Uint8Array). Returns { song } or { reason } when it is refused.
  loadSong(data) {
    const address = this.calls.bw_web_alloc(data.length);
    if (!address && data.length) return { reason: 'the file is too large for the page\'s memory' };
    new Uint8Array(this.calls.memory.buffer, address, data.length).set(data);
    const songOut = this.scratch, reasonOut = this.scratch + 4;
    const result = this.calls.bw_song_load(address, data.length, songOut, reasonOut);
    this.calls.bw_web_free(address);
    const view = this.view();
    if (result !== 0) {
      const reason = view.getUint32(reasonOut, true);
      return { reason: reason ? this.text(reason) : this.text(this.calls.bw_result_text(result)) };
    }
    return { song: view.getUint32(songOut, true) };
  }

  freeSong(song) {
    this.calls.bw_song_free(song);
  }

  songInfo(song) {
    this.calls.bw_song_get_info(song, this.scratch);
    const v = this.view(), p = this.scratch;
    return {
      title: this.text(p, 21).trim(),
      channels: v.getInt32(p + 24, true),
      length: v.getInt32(p + 28, true),
      restart: v.getInt32(p + 32, true),
      patterns: v.getInt32(p + 36, true),
      instruments: v.getInt32(p + 40, true),
      linear: v.getInt32(p + 44, true) === 1,
      speed: v.getInt32(p + 48, true),
      tempo: v.getInt32(p + 52, true),
    };
  }

  // A player for a song in a playback mode (PLAYBACK) at rate Hz, with a buffer of
  // maxFrames frames; null when the module refuses it.
  newPlayer(song, mode, rate, maxFrames) {
    const result = this.calls.bw_player_new(song, mode, rate, this.scratch);
    if (result !== 0) return null;
    const handle = this.view().getUint32(this.scratch, true);
    return { handle, buffer: this.alloc(maxFrames * 4), maxFrames };
  }

  freePlayer(player) {
    this.calls.bw_player_free(player.handle);
    this.calls.bw_web_free(player.buffer);
  }

  // The next count frames (count <= maxFrames) as interleaved 16-bit values, in a view of
  // the module's memory that holds until the next call.
  render(player, count) {
    const done = this.calls.bw_render(player.handle, player.buffer, count);
    return new Int16Array(this.calls.memory.buffer, player.buffer, done * 2);
  }

  restart(player, order) {
    return this.calls.bw_player_restart(player.handle, order) === 0;
  }

  position(player) {
    this.calls.bw_player_get_position(player.handle, this.scratch);
    const v = this.view(), p = this.scratch;
    return {
      order: v.getInt32(p, true),
      pattern: v.getInt32(p + 4, true),
      row: v.getInt32(p + 8, true),
      tick: v.getInt32(p + 12, true),
      speed: v.getInt32(p + 16, true),
      tempo: v.getInt32(p + 20, true),
      timeMs: v.getInt32(p + 24, true),
      loops: v.getInt32(p + 28, true),
      frames: Number(v.getBigUint64(p + 32, true)),
    };
  }
}
