// The page: loads the engine's module into an audio worklet, plays the built-in song, and
// any XM file dropped on the page or chosen. ?rate=N asks the browser for an output rate.
const $ = (id) => document.getElementById(id);
const page = {
  context: null,     // the AudioContext
  node: null,        // the worklet's node
  info: null,        // the facts of the song loaded
  playing: false,
  mode: 'compact',
  builtInCredits: '',
  pending: null,     // what a load waits for: { resolve }
  captured: null,    // what a capture waits for: { resolve }
};

function showStatus(text, refused = false) {
  $('status').textContent = text;
  $('status').classList.toggle('refused', refused);
}

function clock(ms) {
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function showPosition(position) {
  if (!position || !page.info) return;
  const two = (n) => String(n).padStart(2, '0');
  $('position').textContent =
    `Order ${two(position.order)}/${two(page.info.length)} · Row ${two(position.row)} · ${clock(position.timeMs)}`;
}

function setPlaying(playing) {
  page.playing = playing;
  $('play').textContent = playing ? 'Stop' : 'Play';
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

// Browsers start sound only after the user has touched the page: until then, say so and
// start it at the first click or key.
async function resumeSound() {
  if (page.context.state === 'running') return;
  await page.context.resume().catch(() => {});
  if (page.context.state === 'running') return;
  showStatus('The browser holds the sound until you click the page or press a key.');
  const wake = () => page.context.resume().then(() => showStatus(describe(page.info)));
  addEventListener('pointerdown', wake, { once: true });
  addEventListener('keydown', wake, { once: true });
}

function describe(info) {
  if (!info) return '';
  return `${info.channels} channels, ${info.length} orders, ${info.instruments} instruments, ` +
    `${info.linear ? 'linear' : 'Amiga'} frequencies; ${page.mode} rules, ${page.context.sampleRate} Hz.`;
}

function play(capture = 0) {
  page.node.port.postMessage({ type: 'play', capture });
  setPlaying(true);
  resumeSound();
}

function stop() {
  page.node.port.postMessage({ type: 'stop' });
  setPlaying(false);
}

// Loads a song (an ArrayBuffer) in the worklet; resolves with 'loaded' or the reason it
// was refused. A loaded song starts playing.
function load(bytes, name, credits = '') {
  return new Promise((resolve) => {
    page.pending = { resolve, credits };
    showStatus(`Loading ${name}…`);
    page.node.port.postMessage({ type: 'load', bytes, name, mode: page.mode }, [bytes]);
  });
}

function received(message) {
  if (message.type === 'position') {
    showPosition(message.position);
  } else if (message.type === 'loaded') {
    page.info = message.info;
    $('title').textContent = message.info.title || message.name;
    document.title = `${message.info.title || message.name} · Brindlewick`;
    $('credits').textContent = page.pending ? page.pending.credits : '';
    showStatus(describe(message.info));
    $('play').disabled = false;
    play();
    if (page.pending) page.pending.resolve('loaded');
    page.pending = null;
  } else if (message.type === 'refused') {
    showStatus(`${message.name} cannot be played: ${message.reason}.`, true);
    if (page.pending) page.pending.resolve(message.reason);
    page.pending = null;
  } else if (message.type === 'captured') {
    if (page.captured) page.captured.resolve(message);
    page.captured = null;
  } else if (message.type === 'failed') {
    setPlaying(false);
    showStatus(`The player stopped: ${message.reason}`, true);
  }
}

async function openFile(file) {
  if (!file) return;
  try {
    await load(await file.arrayBuffer(), file.name);
  } catch (error) {
    showStatus(`${file.name} cannot be read: ${error.message}`, true);
  }
}

function wireControls() {
  $('play').addEventListener('click', () => (page.playing ? stop() : play()));
  addEventListener('keydown', (event) => {
    if (event.key === 'Escape') stop();
  });
  for (const radio of document.querySelectorAll('input[name=mode]')) {
    radio.addEventListener('change', () => {
      page.mode = radio.value;
      const wasPlaying = page.playing;
      page.node.port.postMessage({ type: 'mode', mode: page.mode });
      setPlaying(false);
      showStatus(describe(page.info));
      if (wasPlaying) play();
    });
  }
  $('file').addEventListener('change', (event) => openFile(event.target.files[0]));
  const drop = document.body;
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop').classList.add('dragging');
  });
  drop.addEventListener('dragleave', () => $('drop').classList.remove('dragging'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').classList.remove('dragging');
    openFile(event.dataTransfer.files[0]);
  });
}

async function start() {
  const rate = Number(new URLSearchParams(location.search).get('rate')) || undefined;
  const [wasm, song, credits] = await Promise.all([
    fetchBytes('brindlewick.wasm'), fetchBytes('song.xm'), fetch('credits.txt').then((r) => (r.ok ? r.text() : '')),
  ]);
  const module = await WebAssembly.compile(wasm);
  page.context = new AudioContext(rate ? { sampleRate: rate } : {});
  await page.context.audioWorklet.addModule('worklet.js');
  page.node = new AudioWorkletNode(page.context, 'brindlewick', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: { module },
  });
  page.node.port.onmessage = (event) => received(event.data);
  page.node.connect(page.context.destination);
  wireControls();
  page.builtInCredits = credits;
  await load(song, 'song.xm', credits);
}

// For scripts and the page's tests: the state shown, and the frames played.
window.brindlewick = {
  ready: start().catch((error) => {
    showStatus(`The player cannot start: ${error.message}`, true);
    throw error;
  }),
  state: () => ({
    title: $('title').textContent, position: $('position').textContent, status: $('status').textContent,
    playing: page.playing, rate: page.context && page.context.sampleRate, running: page.context && page.context.state,
  }),
  // Plays from the start and resolves with the first frames rendered: { rate, sha256, frames }.
  async capture(frames) {
    const done = new Promise((resolve) => (page.captured = { resolve }));
    play(frames);
    const message = await done;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', message.data.buffer));
    return { rate: message.rate, frames: message.data.length / 2, sha256: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
  },
  stop,
  setMode(mode) {
    document.querySelector(`input[name=mode][value=${mode}]`).click();
  },
};
