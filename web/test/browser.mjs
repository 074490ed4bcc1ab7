// The <flic-player> element and the demo page in the system's chromium:
// every well-formed corpus file frame by frame against the expected hashes,
// the loop through the ring frame, pause/step/seek, the order of events,
// broken files, files whose pixels are colours, and screenshots of the demo page.
//
//   node browser.mjs --web DIR --site DIR --out DIR [--corpus DIR] [--chromium PATH]
import { chromium } from 'playwright-core';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { serve } from './serve.mjs';

const { values: options } = parseArgs({
  options: {
    web: { type: 'string' }, site: { type: 'string' }, out: { type: 'string' },
    corpus: { type: 'string', default: '/work/shared/corpus' }, chromium: { type: 'string', default: '/usr/bin/chromium' },
  },
});

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures += 1;
    console.log(`FAIL ${what}`);
  }
  return ok;
}

// In the page: plays a file through the element with the given attributes
// and runs `actions` (name, argument) in turn, noting every event and a
// hash of the canvas at each frame event.
async function inPage(page, source, attributes, actions) {
  return page.evaluate(async ({ source, attributes, actions }) => {
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const player = document.createElement('flic-player');
    for (const [name, value] of Object.entries(attributes)) player.setAttribute(name, value);
    const events = [];
    const hashes = [];
    const context = player.canvas.getContext('2d');
    const rgbOfCanvas = () => {
      const { data } = context.getImageData(0, 0, player.canvas.width, player.canvas.height);
      const rgb = new Uint8Array((data.length / 4) * 3);
      for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
        rgb[j] = data[i]; rgb[j + 1] = data[i + 1]; rgb[j + 2] = data[i + 2];
      }
      return rgb;
    };
    let settle;
    const settled = new Promise((done) => (settle = done));
    for (const type of ['load', 'frame', 'loop', 'ended', 'error']) {
      player.addEventListener(type, (e) => {
        events.push({ type, ...e.detail });
        if (type === 'frame') hashes.push(crypto.subtle.digest('SHA-256', rgbOfCanvas()).then(hex));
        if (type === 'load' || type === 'error') settle();
      });
    }
    document.body.append(player);
    player.setAttribute('src', source);
    const timeout = (ms) => new Promise((done) => setTimeout(done, ms));
    await Promise.race([settled, timeout(10000)]);
    const waitFor = async (test, ms) => {
      for (const end = performance.now() + ms; performance.now() < end && !test(); ) await timeout(5);
      return test();
    };
    const noted = [];
    for (const [action, argument] of actions) {
      if (action === 'step') for (let i = 0; i < argument; ++i) player.step();
      else if (action === 'seek') noted.push(player.seek(argument));
      else if (action === 'play') player.play();
      else if (action === 'pause') player.pause();
      else if (action === 'wait') await timeout(argument);
      else if (action === 'until') noted.push(await waitFor(() => events.some((e) => e.type === argument), 10000));
      else if (action === 'untilFrame') noted.push(await waitFor(() => player.currentFrame >= argument, 10000));
      else if (action === 'note') noted.push(player.currentFrame);
    }
    player.remove();
    return { events, hashes: await Promise.all(hashes), noted };
  }, { source, attributes, actions });
}

function wellFormed(corpus) {
  const expected = join(corpus, 'expected');
  return readdirSync(expected).filter((name) => name.endsWith('.json'))
    .map((name) => ({ name: name.slice(0, -5), ...JSON.parse(readFileSync(join(expected, name), 'utf8')) }));
}

function sameList(got, want, what) {
  const at = want.findIndex((value, i) => got[i] !== value);
  return check(got.length === want.length && at < 0,
    `${what}: ${got.length} of ${want.length}${at >= 0 ? `, first difference at ${at}` : ''}`);
}

// Frame by frame without looping, then with it: each picture and record as
// expected, events load, frame..., ended (and loop on each return to picture 0).
async function checkFrames(page, file) {
  const n = file.frames;
  const once = await inPage(page, `/corpus/${file.name}`, {}, [['step', n]]);
  const header = once.events[0] ?? {};
  const want = { width: file.width, height: file.height, frames: n, delay: file.speed, ring: file.ring, format: file.format };
  const got = Object.fromEntries(Object.keys(want).map((key) => [key, header[key]]));
  check(JSON.stringify(got) === JSON.stringify(want), `${file.name}: header ${JSON.stringify(got)}`);
  check(JSON.stringify(header.chunks) === JSON.stringify(file.chunks), `${file.name}: chunks ${JSON.stringify(header.chunks)}`);
  sameList(once.hashes, file.frames_sha256, `${file.name}: frames`);
  const types = once.events.map((e) => e.type).join(' ');
  check(types === ["load", ...Array(n).fill("frame"), "ended"].join(" "), `${file.name}: events ${JSON.stringify(once.events).slice(0, 200)}`);

  const looped = await inPage(page, `/corpus/${file.name}`, { loop: '' }, [['step', 2 * n]]);
  sameList(looped.hashes, file.loop_sha256, `${file.name}: looping frames`);
  const frames = looped.events.filter((e) => e.type === 'frame');
  sameList(frames.map((e) => e.record), file.loop_records, `${file.name}: looping records`);
  const loops = looped.events.filter((e) => e.type === 'loop').map((e) => e.record);
  const returns = file.loop_records.filter((record, i) => i > 0 && (record === n || (!file.ring && record === 0)));
  sameList(loops, returns, `${file.name}: loop events`);
}

// Paced play, pause, step, seek and play again land on the expected frames.
async function checkControls(page, file) {
  const result = await inPage(page, `/corpus/${file.name}`, { speed: '5' }, [
    ['play'], ['untilFrame', 3], ['pause'], ['note'], ['wait', 100], ['note'], ['step', 1], ['note'],
    ['seek', 10], ['note'], ['step', 1], ['note'], ['seek', file.frames], ['play'], ['untilFrame', 12], ['pause'],
    ['seek', file.frames - 1], ['play'], ['until', 'ended'], ['note'], ['play'], ['pause'], ['note']]);
  const [reached3, paused, stillPaused, stepped, soughtOk, sought, steppedOn, outOfRange, reached12, soughtLast, ended, last,
    restarted] = result.noted;
  check(reached3 && paused >= 3 && stillPaused === paused, `${file.name}: pause holds (${paused}, ${stillPaused})`);
  check(stepped === paused + 1, `${file.name}: step after pause (${stepped})`);
  check(soughtOk && sought === 10 && steppedOn === 11, `${file.name}: seek, then step (${result.noted})`);
  check(!outOfRange && reached12 && soughtLast && ended && last === file.frames - 1,
    `${file.name}: play after seek, to the end (${result.noted})`);
  const frames = result.events.filter((e) => e.type === 'frame');
  const steppedAt = frames.findIndex((e) => e.index === stepped);
  check(result.hashes[steppedAt] === file.frames_sha256[stepped], `${file.name}: stepped picture`);
  const soughtAt = frames.findIndex((e) => e.index === 10);
  check(result.hashes[soughtAt] === file.frames_sha256[10] && result.hashes[soughtAt + 1] === file.frames_sha256[11],
    `${file.name}: sought pictures`);
  const order = frames.map((e) => e.index);
  const afterSeek = order.slice(soughtAt, order.indexOf(12, soughtAt) + 1);
  check(afterSeek.join() === [10, 11, 12].join(), `${file.name}: play goes on from the sought frame (${afterSeek})`);
  check(restarted === 0 && frames.at(-1).index === 0, `${file.name}: play after the end starts again (${restarted})`);
  const types = result.events.map((e) => e.type);
  check(types.filter((t) => t === 'ended').length === 1 && types.at(-2) === 'ended' && !types.includes('loop'),
    `${file.name}: one ended, then the first frame again, no loop`);
}

// Under a fake clock: a long looping run shows as many frames as its time
// holds (frames fall due from the start, so lateness never adds up), and
// nothing is decoded while the page is hidden or the element off screen.
async function checkPacing(context, file) {
  const page = await context.newPage();
  await page.clock.install({ time: 0 });
  await page.goto(`${base}/site/`);
  const loaded = await page.evaluate((source) => new Promise((done) => {
    window.seen = { frames: 0, loops: 0 };
    const player = document.createElement('flic-player');
    player.addEventListener('load', () => done(true));
    player.addEventListener('error', () => done(false));
    player.addEventListener('frame', () => ++window.seen.frames);
    player.addEventListener('loop', () => ++window.seen.loops);
    player.setAttribute('loop', '');
    player.setAttribute('src', source);
    document.body.append(player);
  }), `/corpus/${file.name}`);
  if (!check(loaded, `${file.name}: loaded under the fake clock`)) return;
  // Paused, time moves only when the test says, however busy the machine.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  await page.evaluate(() => document.querySelector('flic-player').play());
  const seen = () => page.evaluate(() => ({ ...window.seen }));
  const delay = file.speed;
  const span = delay * file.frames * 4;
  await page.clock.runFor(span);
  const run = await seen();
  const due = 1 + Math.floor(span / delay);
  check(Math.abs(run.frames - due) <= 1, `${file.name}: ${run.frames} frames in ${span} ms, ${due} due`);
  check(run.loops === Math.floor((run.frames - 1) / (file.frames)), `${file.name}: ${run.loops} loops in ${run.frames} frames`);
  const setVisibility = (state) => page.evaluate((state) => {
    Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
  await setVisibility('hidden');
  await page.clock.runFor(delay * 50);
  const hidden = await seen();
  check(hidden.frames === run.frames, `${file.name}: ${hidden.frames - run.frames} frames while hidden`);
  await setVisibility('visible');
  await page.clock.runFor(delay * 10);
  const shown = await seen();
  check(Math.abs(shown.frames - hidden.frames - 10) <= 1, `${file.name}: ${shown.frames - hidden.frames} frames once shown again`);
  // Scrolled out of view: the intersection observer tells, on the page's next rendering.
  const place = (top) => page.evaluate((top) => {
    Object.assign(document.querySelector('flic-player').style, { position: 'absolute', top });
  }, top);
  await place('20000px');
  await page.waitForTimeout(300);
  await page.clock.runFor(delay * 50);
  const away = await seen();
  check(away.frames === shown.frames, `${file.name}: ${away.frames - shown.frames} frames while off screen`);
  await place('0px');
  await page.waitForTimeout(300);
  await page.clock.runFor(delay * 10);
  const back = await seen();
  check(Math.abs(back.frames - away.frames - 10) <= 1, `${file.name}: ${back.frames - away.frames} frames once back on screen`);
  await page.close();
}

// Each broken file, played to its end: one error event with a reason, no
// ended, and the page still answers.
async function checkBroken(page, sources) {
  for (const [label, source] of sources) {
    const result = await inPage(page, source, { autoplay: '', speed: '1' }, [['wait', 150]]);
    const errors = result.events.filter((e) => e.type === 'error');
    check(errors.length === 1 && errors[0].reason.length > 0 && !result.events.some((e) => e.type === 'ended'),
      `${label}: ${JSON.stringify(result.events).slice(0, 160)}`);
    if (errors.length === 1) console.log(`  ${label}: ${errors[0].reason} (record ${errors[0].record}, offset ${errors[0].offset})`);
    const frames = result.events.filter((e) => e.type === 'frame').map((e) => e.index).join();
    if (label === 'damaged-after-two.flc')
      check(frames === '0,1' && errors[0]?.record === 2, `${label}: frames ${frames} before the error`);
  }
}

// Hostile bytes of our own, beside the corpus's broken files.
function hostileFiles(out) {
  mkdirSync(join(out, 'hostile'), { recursive: true });
  const header = (width, height, frames, magic = 0xaf12) => {
    const bytes = Buffer.alloc(128);
    bytes.writeUInt32LE(128 + 16, 0);
    bytes.writeUInt16LE(magic, 4);
    bytes.writeUInt16LE(frames, 6);
    bytes.writeUInt16LE(width, 8);
    bytes.writeUInt16LE(height, 10);
    bytes.writeUInt16LE(8, 12);
    bytes.writeUInt32LE(128, 80);
    return bytes;
  };
  const cut = Buffer.concat([header(320, 200, 3), Buffer.from([0x40, 0, 0, 0, 0xfa, 0xf1, 1, 0])]);
  // Two whole 8 x 4 frames (a copy chunk each), then a third cut short.
  const copyRecord = (value) => {
    const record = Buffer.alloc(16 + 6 + 32, value);
    record.writeUInt32LE(record.length, 0);
    record.writeUInt16LE(0xf1fa, 4);
    record.writeUInt16LE(1, 6);
    record.fill(0, 8, 16);
    record.writeUInt32LE(6 + 32, 16);
    record.writeUInt16LE(16, 20);
    return record;
  };
  const damaged = Buffer.concat([header(8, 4, 3), copyRecord(1), copyRecord(2), copyRecord(3).subarray(0, 30)]);
  const files = { 'empty.flc': Buffer.alloc(0), 'short.flc': header(320, 200, 1).subarray(0, 100),
    'zero-frames.flc': header(320, 200, 0), 'cut-record.flc': cut, 'too-many-frames.flc': header(64, 64, 65535), 'huge-picture.flc': header(16384, 16384, 1),
    'damaged-after-two.flc': damaged };
  return Object.entries(files).map(([name, bytes]) => {
    writeFileSync(join(out, 'hostile', name), bytes);
    return [name, `/out/hostile/${name}`];
  });
}

// Files whose pixels are colours, in each layout: a DTA_COPY frame, a
// DTA_BRUN frame and a DTA_LC frame, with the pictures they must show.
function colourFiles(out) {
  mkdirSync(join(out, 'colour'), { recursive: true });
  const w5 = (v) => (v << 3) | (v >> 2);
  const w6 = (v) => (v << 2) | (v >> 4);
  const layouts = [
    { name: 'rgb555.flc', magic: 0xaf12, depth: 15, bytes: 2, rgb: (p) => [w5((p >> 10) & 31), w5((p >> 5) & 31), w5(p & 31)] },
    { name: 'rgb565.flx', magic: 0xaf44, depth: 16, bytes: 2, rgb: (p) => [w5(p >> 11), w6((p >> 5) & 63), w5(p & 31)] },
    { name: 'bgr24.flc', magic: 0xaf12, depth: 24, bytes: 3, rgb: (p) => [(p >> 16) & 255, (p >> 8) & 255, p & 255] },
  ];
  const width = 6;
  const height = 4;
  return layouts.map((layout) => {
    const pixel = (value) => [...Array(layout.bytes)].map((_, b) => (value >> (8 * b)) & 255);
    const valueAt = (x, y) => (x * 4099 + y * 1031 + 77) % (layout.bytes === 2 ? 0x10000 : 0x1000000);
    const pictures = [];
    let picture = [...Array(width * height)].map((_, i) => valueAt(i % width, Math.floor(i / width)));
    pictures.push([...picture]);
    const copy = picture.flatMap(pixel);
    // DTA_BRUN: each line one pixel repeated across it.
    const brun = [];
    for (let y = 0; y < height; ++y) brun.push(0, width, ...pixel(valueAt(5, y)));
    picture = picture.map((_, i) => valueAt(5, Math.floor(i / width)));
    pictures.push([...picture]);
    // DTA_LC: skip a line, then on line 1 two literal pixels after two columns.
    const lc = [1, 0, 0xff, 0xff, 1, 0, 2, 2, ...pixel(valueAt(0, 0)), ...pixel(valueAt(1, 1))];
    picture[width + 2] = valueAt(0, 0);
    picture[width + 3] = valueAt(1, 1);
    pictures.push([...picture]);
    const chunk = (type, data) => {
      const padded = data.length % 2 ? [...data, 0] : data;
      const bytes = Buffer.alloc(6 + padded.length);
      bytes.writeUInt32LE(bytes.length, 0);
      bytes.writeUInt16LE(type, 4);
      Buffer.from(padded).copy(bytes, 6);
      return bytes;
    };
    const record = (chunkBytes) => {
      const head = Buffer.alloc(16);
      head.writeUInt32LE(16 + chunkBytes.length, 0);
      head.writeUInt16LE(0xf1fa, 4);
      head.writeUInt16LE(1, 6);
      return Buffer.concat([head, chunkBytes]);
    };
    const records = [record(chunk(26, copy)), record(chunk(25, brun)), record(chunk(27, lc))];
    const header = Buffer.alloc(128);
    const size = 128 + records.reduce((sum, r) => sum + r.length, 0);
    header.writeUInt32LE(size, 0);
    header.writeUInt16LE(layout.magic, 4);
    header.writeUInt16LE(records.length, 6);
    header.writeUInt16LE(width, 8);
    header.writeUInt16LE(height, 10);
    header.writeUInt16LE(layout.depth, 12);
    header.writeUInt32LE(40, 16);
    header.writeUInt32LE(128, 80);
    header.writeUInt32LE(128 + records[0].length, 84);
    writeFileSync(join(out, 'colour', layout.name), Buffer.concat([header, ...records]));
    const hashes = pictures.map((values) =>
      createHash('sha256').update(Buffer.from(values.flatMap(layout.rgb))).digest('hex'));
    return { ...layout, width, height, path: join(out, 'colour', layout.name), frames_sha256: hashes };
  });
}

// Each colour file: its depth in the load event and every picture exact.
async function checkColours(page, files) {
  for (const file of files) {
    const result = await inPage(page, `/out/colour/${file.name}`, {}, [['step', file.frames_sha256.length]]);
    const load = result.events[0] ?? {};
    check(load.type === 'load' && load.depth === file.depth && load.width === file.width,
      `${file.name}: load ${JSON.stringify(load).slice(0, 160)}`);
    sameList(result.hashes, file.frames_sha256, `${file.name}: frames`);
  }
}

// The demo page's GIF, decoded by FFmpeg, gives every frame exactly.
async function checkGif(page, files) {
  const ffmpeg = ['/usr/bin/ffmpeg', '/usr/local/bin/ffmpeg'].find((path) => existsSync(path));
  if (!ffmpeg) {
    console.log('skipped the GIF check: no ffmpeg');
    return;
  }
  await page.goto(`${base}/web/demo/`);
  for (const file of files) {
    await page.setInputFiles('input[type=file]', file.path ?? join(options.corpus, file.name));
    await page.waitForFunction((name) => document.querySelector('#header dd')?.textContent === name, file.name);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#gif')]);
    const gif = join(options.out, 'gif', `${file.name}.gif`);
    await download.saveAs(gif);
    const decoded = spawnSync(ffmpeg, ['-v', 'error', '-i', gif, '-fps_mode', 'passthrough', '-f', 'rawvideo',
      '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
    if (!check(decoded.status === 0, `${file.name}: ffmpeg ${decoded.stderr}`)) continue;
    const size = file.width * file.height * 3;
    const hashes = [];
    for (let at = 0; at + size <= decoded.stdout.length; at += size)
      hashes.push(createHash('sha256').update(decoded.stdout.subarray(at, at + size)).digest('hex'));
    sameList(hashes, file.frames_sha256, `${file.name}: GIF frames`);
  }
}

// The element's own controls on the demo page: pause, step, and the frame shown.
async function checkDemoControls(page, file) {
  await page.goto(`${base}/web/demo/`);
  await page.setInputFiles('input[type=file]', join(options.corpus, file.name));
  await page.waitForFunction(() => document.querySelector('flic-player').playing);
  await page.click('flic-player .play');
  const paused = await page.evaluate(() => document.querySelector('flic-player').currentFrame);
  await page.click('flic-player .step');
  await page.click('flic-player .step');
  const state = await page.evaluate(() => {
    const player = document.querySelector('flic-player');
    return { playing: player.playing, frame: player.currentFrame, label: document.querySelector('#frame').textContent,
      position: player.shadowRoot.querySelector('.position').textContent };
  });
  const want = (paused + 2) % file.frames;
  check(!state.playing && state.frame === want && state.position === `${want + 1} / ${file.frames}` &&
    state.label.startsWith(`frame ${want + 1} of ${file.frames}`), `demo controls: ${JSON.stringify(state)}, from ${paused}`);
}

// The demo page names a refused file and says why.
async function checkDemoRefusal(page, file) {
  await page.goto(`${base}/web/demo/`);
  await page.setInputFiles('input[type=file]', join(options.corpus, file.name));
  const shown = await page.waitForSelector('#error:not([hidden])', { timeout: 10000 }).then(() => true, () => false);
  const text = shown ? await page.textContent('#error') : '';
  check(text.startsWith(`${file.name}: `) && text.length > file.name.length + 4 && await page.isHidden('#player'),
    `demo page, ${file.name}: "${text}"`);
}

async function screenshots(page, file) {
  for (const width of [390, 1280]) {
    await page.setViewportSize({ width, height: width < 600 ? 844 : 800 });
    await page.goto(`${base}/web/demo/`);
    await page.setInputFiles('input[type=file]', join(options.corpus, file));
    await page.waitForSelector('#header dd', { timeout: 10000 });
    await page.screenshot({ path: join(options.out, `demo-${width}.png`), fullPage: true });
  }
}

// Whatever goes wrong, the test ends well within ctest's time.
setTimeout(() => {
  console.log('FAIL: the browser test took more than 150 s');
  process.exit(1);
}, 150000).unref();

const out = resolve(options.out);
mkdirSync(join(out, 'gif'), { recursive: true });
const server = await serve({ '/web/': resolve(options.web), '/site/': resolve(options.site), '/corpus/': resolve(options.corpus), '/out/': out });
const base = `http://127.0.0.1:${server.address().port}`;
const profile = mkdtempSync(join(tmpdir(), 'flic-chromium-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: options.chromium, headless: true, args, chromiumSandbox: process.getuid?.() !== 0,
});
try {
  const page = browser.pages()[0] ?? await browser.newPage();
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  // The installed package, from a plain page.
  await page.goto(`${base}/site/`);
  await page.waitForFunction(() => customElements.get('flic-player'), null, { timeout: 10000 });
  if (existsSync(join(options.corpus, 'expected'))) {
    const files = wellFormed(options.corpus);
    for (const file of files.filter((f) => f.open === 'ok')) await checkFrames(page, file);
    await checkControls(page, files.find((f) => f.name === 'COPY.FLC'));
    const broken = files.filter((f) => f.open !== 'ok').map((f) => [f.name, `/corpus/${f.name}`]);
    await checkBroken(page, [...broken, ...hostileFiles(out), ['missing', '/corpus/no-such-file.flc']]);
    const colours = colourFiles(out);
    await checkColours(page, colours);
    await checkGif(page, [...files.filter((f) => f.open === 'ok'), ...colours]);
    await checkDemoControls(page, files.find((f) => f.name === 'COPY.FLC'));
    await checkDemoRefusal(page, files.find((f) => f.name === 'BrickBlaster_Intro.flc'));
    await screenshots(page, 'COPY.FLC');
    // Last: a second page sends the first to the background.
    await checkPacing(browser, files.find((f) => f.name === 'COPY.FLC'));
  } else {
    console.log(`skipped: no corpus at ${options.corpus}`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
