// The web page in Debian's headless Chromium, served by python3's http.server on
// 127.0.0.1 as the README says: at 44100 and 48000 Hz it plays the built-in song with its
// title and credits, the frames its worklet renders equal xmrender's in both modes, and a
// test song chosen in the file box plays the same as xmrender renders it; the position
// advances while it plays, Escape stops it, and a truncated file shows the loader's reason.
//   node tests/web/page_check.mjs --page build-web/web --xmrender build/tools/xmrender
//     --song tests-song.xm [--chromium /usr/bin/chromium] [--screenshot docs/web-page.png]
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const options = { chromium: '/usr/bin/chromium' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
if (!options.page || !options.xmrender || !options.song) {
  console.error('usage: page_check.mjs --page DIR --xmrender X --song SONG.xm [--chromium C] [--screenshot PNG]');
  process.exit(2);
}

const SECONDS = 3;
let failures = 0;
function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) failures++;
}

// SHA-256 of the PCM xmrender renders (the WAV's data chunk).
function renderedDigest(song, mode, rate) {
  const wav = execFileSync(options.xmrender,
    ['--seconds', String(SECONDS), '--playback', mode, '--rate', String(rate), song, '-'],
    { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
  let at = 12;
  while (wav.toString('latin1', at, at + 4) !== 'data') at += 8 + wav.readUInt32LE(at + 4);
  const data = wav.subarray(at + 8, at + 8 + wav.readUInt32LE(at + 4));
  return createHash('sha256').update(data).digest('hex');
}

function startServer() {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '-d', options.page],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.stdout.on('data', (chunk) => {
      const port = /port (\d+)/.exec(String(chunk));
      if (port) resolve({ server, url: `http://127.0.0.1:${port[1]}/` });
    });
    setTimeout(() => reject(new Error('the static server did not start')), 10000);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const state = (page) => page.evaluate(() => window.brindlewick.state());

async function comparePlayed(page, song, mode, rate, what) {
  const played = await page.evaluate((frames) => window.brindlewick.capture(frames), SECONDS * rate);
  check(played.rate === rate && played.frames === SECONDS * rate, `${what}: ${played.frames} frames at ${played.rate} Hz`);
  check(played.sha256 === renderedDigest(song, mode, rate), `${what}: the page's PCM equals xmrender's (${mode}, ${rate} Hz)`);
}

async function checkRate(browser, url, rate, builtIn, work) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width: 760, height: 540 });
  await page.goto(`${url}?rate=${rate}`);
  await page.evaluate(() => window.brindlewick.ready);
  const expectedTitle = readFileSync(builtIn).toString('latin1', 17, 37).replace(/[\0 ]+$/, '');
  const credits = readFileSync(join(options.page, 'credits.txt'), 'utf8');
  const shown = await state(page);
  check(shown.title === expectedTitle, `${rate} Hz: the title "${shown.title}" is the song's`);
  check((await page.$eval('#credits', (e) => e.textContent)) === credits, `${rate} Hz: the credits box is shown`);
  check(shown.running === 'running' && shown.playing, `${rate} Hz: the built-in song plays when the page opens`);

  // The position and the time move on while it plays.
  const before = (await state(page)).position;
  await sleep(1500);
  const after = (await state(page)).position;
  check(before !== after && /Order \d\d\/\d\d · Row \d\d · \d+:\d\d/.test(after), `${rate} Hz: the position advances (${before} -> ${after})`);
  if (options.screenshot && rate === 44100) await page.screenshot({ path: options.screenshot });

  await comparePlayed(page, builtIn, 'compact', rate, `${rate} Hz built-in song`);
  await page.evaluate(() => window.brindlewick.setMode('tracker'));
  await comparePlayed(page, builtIn, 'tracker', rate, `${rate} Hz built-in song`);
  await work(page, rate);

  // Escape stops: the button says so and the position stays where it is.
  await page.keyboard.press('Escape');
  await sleep(300);
  const stopped = await state(page);
  await sleep(800);
  const later = await state(page);
  check(!stopped.playing && stopped.position === later.position && (await page.$eval('#play', (b) => b.textContent)) === 'Play',
    `${rate} Hz: Escape stops (${later.position})`);
  check(errors.length === 0, `${rate} Hz: no script errors (${errors.join('; ')})`);
  await page.close();
}

const { server, url } = await startServer();
const browser = await puppeteer.launch({
  executablePath: options.chromium,
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});
try {
  const builtIn = join(options.page, 'song.xm');
  const work = mkdtempSync(join(tmpdir(), 'brindlewick-page-'));
  const truncated = join(work, 'truncated.xm');
  writeFileSync(truncated, readFileSync(options.song).subarray(0, 200));
  for (const rate of [44100, 48000]) {
    await checkRate(browser, url, rate, builtIn, async (page, rate) => {
      // A test song chosen in the file box plays from its start, in the rules chosen.
      const input = await page.$('#file');
      await input.uploadFile(options.song);
      await page.waitForFunction(() => window.brindlewick.state().status.includes('channels'), { timeout: 10000 });
      await comparePlayed(page, options.song, 'tracker', rate, `${rate} Hz test song`);
      // A truncated file: its reason on the page, and the song before it still there.
      const title = (await state(page)).title;
      await input.uploadFile(truncated);
      await page.waitForFunction(() => document.getElementById('status').classList.contains('refused'), { timeout: 10000 });
      const refused = await state(page);
      check(/truncated\.xm cannot be played: .*truncated/.test(refused.status) && refused.title === title,
        `${rate} Hz: a truncated file is refused on the page ("${refused.status}")`);
    });
  }
} finally {
  await browser.close();
  server.kill();
}
console.log(failures ? `${failures} checks failed` : 'the page works in Chromium');
process.exit(failures ? 1 : 0);
