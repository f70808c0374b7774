// The WebAssembly module under Node.js, against xmrender on Linux: the same PCM to the
// byte for each song, playback mode and rate, whatever counts the frames are asked for in;
// every call of the public header exported and nothing imported; a refused file's reason;
// memory reused when songs come and go.
//   node tests/web/module_check.mjs --wasm build-web/web/brindlewick.wasm
//     --xmrender build/tools/xmrender --header include/brindlewick.h SONG.xm [--seconds S] ...
// Each SONG.xm is checked for the --seconds before it (default 4) in both modes at 44100 and
// 48000 Hz.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { Engine, PLAYBACK } from '../../web/engine.js';

function parseArguments(argv) {
  const options = { songs: [] };
  let seconds = 4;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--wasm' || a === '--xmrender' || a === '--header') options[a.slice(2)] = argv[++i];
    else if (a === '--seconds') seconds = Number(argv[++i]);
    else options.songs.push({ path: a, seconds });
  }
  if (!options.wasm || !options.xmrender || !options.header || options.songs.length === 0) {
    console.error('usage: module_check.mjs --wasm M --xmrender X --header H [--seconds S] SONG.xm ...');
    process.exit(2);
  }
  return options;
}

let failures = 0;
function check(condition, what) {
  if (!condition) {
    failures++;
    console.log(`FAIL ${what}`);
  }
  return condition;
}

// The samples of a WAV file's data chunk.
function wavSamples(wav) {
  let at = 12;
  while (at + 8 <= wav.length) {
    const id = wav.toString('latin1', at, at + 4);
    const size = wav.readUInt32LE(at + 4);
    if (id === 'data') return new Int16Array(wav.buffer, wav.byteOffset + at + 8, size / 2);
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// Request sizes that cut the frames everywhere: one frame, odd counts, an audio
// worklet's quantum, more than a block.
const REQUESTS = [128, 1, 37, 1000, 128, 4410, 884];

function renderInModule(engine, song, mode, rate, frames) {
  const player = engine.newPlayer(song, mode, rate, 4410);
  const out = new Int16Array(frames * 2);
  for (let done = 0, k = 0; done < frames; k++) {
    const count = Math.min(REQUESTS[k % REQUESTS.length], frames - done);
    out.set(engine.render(player, count), done * 2);
    done += count;
  }
  engine.freePlayer(player);
  return out;
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

function checkSong(engine, options, path, seconds) {
  const { song, reason } = engine.loadSong(readFileSync(path));
  if (!check(song, `${path}: the module refuses it (${reason})`)) return;
  for (const mode of ['compact', 'tracker']) {
    for (const rate of [44100, 48000]) {
      const wav = execFileSync(options.xmrender,
        ['--seconds', String(seconds), '--playback', mode, '--rate', String(rate), path, '-'],
        { maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] });
      const expected = wavSamples(wav);
      const got = renderInModule(engine, song, PLAYBACK[mode], rate, expected.length / 2);
      const at = firstDifference(got, expected);
      check(at < 0, `${path} ${mode} ${rate} Hz: differs from xmrender at frame ${at >> 1}`);
    }
  }
  engine.freeSong(song);
}

const options = parseArguments(process.argv.slice(2));
const wasm = readFileSync(options.wasm);
const module = new WebAssembly.Module(wasm);
check(WebAssembly.Module.imports(module).length === 0, 'the module imports nothing');
const exported = new Set(WebAssembly.Module.exports(module).map((e) => e.name));
const declared = [...readFileSync(options.header, 'latin1').matchAll(/\n[a-z_0-9* ]+ \**(bw_[a-z_0-9]+)\(/g)].map((m) => m[1]);
check(declared.length > 10, 'the header declares the calls');
for (const name of declared) check(exported.has(name), `the module exports ${name}`);
const engine = new Engine(new WebAssembly.Instance(module, {}));

for (const { path, seconds } of options.songs) checkSong(engine, options, path, seconds);

// A file cut inside its header, and one that is no XM file, give the loader's reasons.
const first = readFileSync(options.songs[0].path);
for (const [bytes, what] of [[first.subarray(0, 100), 'truncated'], [Buffer.from('RIFF....WAVEfmt '), 'not XM']]) {
  const { song, reason } = engine.loadSong(bytes);
  check(!song && typeof reason === 'string' && reason.length > 0, `a ${what} file is refused with a reason (${reason})`);
}

// Songs loaded and freed again and again reuse the same memory.
const memoryBefore = engine.calls.memory.buffer.byteLength;
for (let i = 0; i < 40; i++) {
  const { song } = engine.loadSong(first);
  const player = engine.newPlayer(song, PLAYBACK.tracker, 48000, 4410);
  engine.render(player, 4410);
  engine.freePlayer(player);
  engine.freeSong(song);
}
check(engine.calls.memory.buffer.byteLength <= memoryBefore + 2 * first.length,
  `memory is reused (${memoryBefore} bytes before, ${engine.calls.memory.buffer.byteLength} after)`);

console.log(`module: ${wasm.length} bytes; ${options.songs.length} songs checked against xmrender in both modes ` +
  `at 44100 and 48000 Hz: ${failures ? `${failures} failures` : 'all identical'}`);
process.exit(failures ? 1 : 0);
