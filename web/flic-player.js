// <flic-player>: plays a FLI or FLC animation on a canvas with the Zoetrel
// codec compiled to WebAssembly. Plain ES module, no dependency.
//
//   <script type="module" src="flic-player.js"></script>
//   <flic-player src="intro.flc" autoplay loop controls></flic-player>
import createFlicCodec from './dist/flic-codec.js';

let codecReady;
function loadCodec() {
  codecReady ??= createFlicCodec({ locateFile: (name) => new URL(`./dist/${name}`, import.meta.url).href });
  return codecReady;
}

// A file the codec refused: why, in which frame record (-1: none) and at
// which file offset (-1: none).
export class FlicError extends Error {
  constructor({ reason, record = -1, offset = -1 }) {
    super(record >= 0 ? `frame record ${record} at offset ${offset}: ${reason}` : reason);
    this.name = 'FlicError';
    this.reason = reason;
    this.record = record;
    this.offset = offset;
  }
}

// One open file in the codec. Views it hands out stay valid until the next
// call that moves it.
export class FlicFile {
  static async open(data) {
    const bytes = await asBytes(data);
    return new FlicFile(await loadCodec(), bytes);
  }

  constructor(codec, bytes) {
    this.codec = codec;
    this.handle = codec._flic_create(bytes.byteLength);
    if (!this.handle) throw new FlicError({ reason: `out of memory for a ${bytes.byteLength}-byte file` });
    codec.HEAPU8.set(bytes, codec._flic_bytes(this.handle));
    if (!codec._flic_open(this.handle)) {
      const refusal = this.refusal();
      this.close();
      throw new FlicError(refusal);
    }
    const h = this.handle;
    this.width = codec._flic_width(h);
    this.height = codec._flic_height(h);
    this.frames = codec._flic_frames(h);
    this.delay = codec._flic_delay_ms(h);
    this.ring = codec._flic_has_ring_frame(h) !== 0;
    this.format = codec._flic_is_flc(h) ? 'FLC' : 'FLI';
    this.depth = codec._flic_depth(h);
    this.records = codec._flic_records(h);
    this.chunks = {};
    for (let i = 0; i < codec._flic_chunk_kinds(h); ++i) this.chunks[codec._flic_chunk_type(h, i)] = codec._flic_chunk_count(h, i);
  }

  // { reason, record, offset }; reason is '' when nothing was refused.
  refusal() {
    const c = this.codec;
    return { reason: c.UTF8ToString(c._flic_reason(this.handle)), record: c._flic_refusal_record(this.handle),
      offset: c._flic_refusal_offset(this.handle) };
  }

  // The next picture's index, or -1 at the end or on a refusal.
  next() { return this.codec._flic_next(this.handle); }
  seek(index) { return this.codec._flic_seek(this.handle, index); }
  rewind() { this.codec._flic_rewind(this.handle); }
  loop(on) { this.codec._flic_loop(this.handle, on ? 1 : 0); }
  get record() { return this.codec._flic_frame_record(this.handle); }
  get frameDelay() { return this.codec._flic_frame_delay(this.handle); }
  rgba() { return this.view(this.codec._flic_frame_rgba(this.handle), this.width * this.height * 4); }
  // Palette indices, or in a file of colours 2 (depth 15, 16) or 3 (24) bytes a pixel as the file holds them.
  pixels() { return this.view(this.codec._flic_frame_pixels(this.handle), this.width * this.height * Math.ceil(this.depth / 8)); }
  palette() { return this.view(this.codec._flic_frame_palette(this.handle), 256 * 3); }

  view(pointer, length) {
    return pointer ? new Uint8Array(this.codec.HEAPU8.buffer, pointer, length) : null;
  }

  close() {
    if (this.handle) this.codec._flic_close(this.handle);
    this.handle = 0;
  }
}

async function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (data instanceof Blob) return new Uint8Array(await data.arrayBuffer());
  throw new TypeError('expected an ArrayBuffer, a Uint8Array or a Blob');
}

// A late page at most catches up this long per animation frame, then starts
// the schedule afresh rather than freezing the tab.
const CatchUpBudgetMs = 8;

const template = `
<style>
  :host { display: inline-block; max-width: 100%; vertical-align: top; }
  :host([hidden]) { display: none; }
  canvas { display: block; width: 100%; height: auto; image-rendering: pixelated; background: #000; }
  :host([fit]) canvas { height: 100%; object-fit: contain; }
  .controls { display: none; align-items: center; gap: .4em; padding: .3em 0; font: 13px/1.2 system-ui, sans-serif; }
  :host([controls]) .controls { display: flex; }
  button { min-width: 2.4em; padding: .2em .5em; font: inherit; }
  input[type=range] { flex: 1; min-width: 4em; }
  output { min-width: 5.5em; text-align: right; font-variant-numeric: tabular-nums; }
</style>
<style class="natural"></style>
<canvas part="canvas"></canvas>
<div class="controls" part="controls">
  <button class="play" type="button" aria-label="Play">&#9654;</button>
  <button class="step" type="button" aria-label="Next frame">&#9655;|</button>
  <input class="seek" type="range" min="0" max="0" value="0" aria-label="Frame">
  <output class="position">0 / 0</output>
</div>`;

export class FlicPlayerElement extends HTMLElement {
  static observedAttributes = ['src', 'loop'];

  #file = null;
  #loads = 0;  // a newer load makes an older one's result stale
  #image = null;
  #index = -1;
  #record = -1;
  #playing = false;
  #ended = false;
  #failed = false;
  #due = 0;  // when the next frame is due (performance.now time)
  #frameRequest = 0;
  #hiddenRemainder = null;  // ms still to wait when hidden while playing
  #onScreen = true;
  #observer = null;
  #resumeOnConnect = false;  // moved in the page while playing
  #onVisibility = () => this.#visibilityChanged();
  #controls;

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = template;
    this.canvas = root.querySelector('canvas');
    this.context = this.canvas.getContext('2d');
    this.#controls = {
      play: root.querySelector('.play'),
      step: root.querySelector('.step'),
      seek: root.querySelector('.seek'),
      position: root.querySelector('.position'),
      natural: root.querySelector('.natural'),
    };
    this.#controls.play.addEventListener('click', () => (this.#playing ? this.pause() : this.play()));
    this.#controls.step.addEventListener('click', () => this.step());
    this.#controls.seek.addEventListener('input', (e) => this.seek(Number(e.target.value)));
  }

  connectedCallback() {
    document.addEventListener('visibilitychange', this.#onVisibility);
    if ('IntersectionObserver' in window) {
      this.#observer = new IntersectionObserver((entries) => {
        this.#onScreen = entries[entries.length - 1].isIntersecting;
        this.#visibilityChanged();
      });
      this.#observer.observe(this);
    }
    if (this.#resumeOnConnect) this.play();
    this.#resumeOnConnect = false;
  }

  disconnectedCallback() {
    document.removeEventListener('visibilitychange', this.#onVisibility);
    this.#observer?.disconnect();
    this.#observer = null;
    this.#resumeOnConnect = this.#playing;
    this.pause();
  }

  attributeChangedCallback(name, before, after) {
    if (name === 'src' && after !== null && after !== before) this.#load(() => fetchBytes(after));
    if (name === 'loop') this.#file?.loop(after !== null);
  }

  get src() { return this.getAttribute('src') ?? ''; }
  set src(value) { this.setAttribute('src', value); }
  get loop() { return this.hasAttribute('loop'); }
  set loop(on) { this.toggleAttribute('loop', !!on); }
  get autoplay() { return this.hasAttribute('autoplay'); }
  set autoplay(on) { this.toggleAttribute('autoplay', !!on); }
  get controls() { return this.hasAttribute('controls'); }
  set controls(on) { this.toggleAttribute('controls', !!on); }
  // Milliseconds per frame in place of the file's own; null: the file's.
  get speed() {
    const value = Number.parseFloat(this.getAttribute('speed'));
    return Number.isFinite(value) && value >= 0 ? value : null;
  }
  set speed(ms) { if (ms === null) this.removeAttribute('speed'); else this.setAttribute('speed', String(ms)); }

  get currentFrame() { return this.#index; }
  get currentRecord() { return this.#record; }
  get playing() { return this.#playing; }
  get ended() { return this.#ended; }
  // The open file's header as the load event gave it, or null.
  get info() { return this.#file ? describe(this.#file) : null; }

  // Plays bytes already at hand (a dropped file, say) as src would.
  open(data) { return this.#load(() => data); }

  play() {
    if (!this.#file || this.#failed || this.#playing) return;
    if (this.#ended && !this.#restart()) return;
    this.#playing = true;
    this.#due = performance.now() + this.#delay();
    this.#schedule();
    this.#updateControls();
  }

  pause() {
    this.#playing = false;
    this.#hiddenRemainder = null;
    if (this.#frameRequest) cancelAnimationFrame(this.#frameRequest);
    this.#frameRequest = 0;
    this.#updateControls();
  }

  // Pauses and shows the next frame (through the ring frame when looping).
  step() {
    this.pause();
    if (this.#file && !this.#failed && !this.#ended) this.#advance();
  }

  // Pauses on picture `index` (0 to frames - 1); false when there is none.
  seek(index) {
    this.pause();
    if (!this.#file || !Number.isInteger(index) || index < 0 || index >= this.#file.frames) return false;
    const shown = this.#file.seek(index);
    if (shown < 0) {
      this.#fail(this.#file.refusal());
      return false;
    }
    this.#ended = false;
    this.#failed = false;
    this.#show(shown, false);
    return true;
  }

  async #load(getBytes) {
    const load = ++this.#loads;
    this.pause();
    this.#close();
    let file;
    try {
      file = await FlicFile.open(await getBytes());
    } catch (error) {
      if (load === this.#loads) this.#fail(error instanceof FlicError ? error : { reason: error.message || String(error) });
      return;
    }
    if (load !== this.#loads) {
      file.close();
      return;
    }
    this.#file = file;
    file.loop(this.loop);
    this.canvas.width = file.width;
    this.canvas.height = file.height;
    this.#controls.natural.textContent = `:host { width: ${file.width}px; }`;
    this.#controls.seek.max = String(Math.max(0, file.frames - 1));
    this.#image = this.context.createImageData(file.width, file.height);
    const first = file.next();
    if (first < 0) {
      this.#fail(file.refusal());
      return;
    }
    this.#emit('load', describe(file));
    this.#show(first, false);
    if (this.autoplay) this.play();
  }

  #close() {
    this.#file?.close();
    this.#file = null;
    this.#index = this.#record = -1;
    this.#ended = this.#failed = false;
  }

  // The first frame again; false when it is refused.
  #restart() {
    this.#file.rewind();
    this.#ended = false;
    const first = this.#file.next();
    if (first < 0) {
      this.#fail(this.#file.refusal());
      return false;
    }
    this.#show(first, false);
    return true;
  }

  // Decodes the next frame; false at the end or on a refusal.
  #advance() {
    const index = this.#file.next();
    if (index >= 0) {
      this.#show(index, index === 0);
      return true;
    }
    const refusal = this.#file.refusal();
    if (refusal.reason) {
      this.#fail(refusal);
    } else {
      this.pause();
      this.#ended = true;
      this.#emit('ended', { index: this.#index, record: this.#record });
    }
    return false;
  }

  #show(index, looped) {
    this.#image.data.set(this.#file.rgba());
    this.context.putImageData(this.#image, 0, 0);
    this.#index = index;
    this.#record = this.#file.record;
    this.#updateControls();
    const detail = { index, record: this.#record };
    this.#emit('frame', detail);
    if (looped) this.#emit('loop', detail);
  }

  #fail(refusal) {
    this.pause();
    this.#failed = true;
    const { reason, record = -1, offset = -1 } = refusal;
    this.#emit('error', { reason, record, offset, src: this.src });
  }

  #delay() {
    return this.speed ?? Math.max(0, this.#file.frameDelay);
  }

  #schedule() {
    if (this.#playing && this.#visible() && !this.#frameRequest)
      this.#frameRequest = requestAnimationFrame((now) => this.#tick(now));
  }

  // Frames fall due on a schedule kept from the start of play, so a long
  // loop does not drift with the display's refresh.
  #tick(now) {
    this.#frameRequest = 0;
    const started = performance.now();
    while (this.#playing && now >= this.#due) {
      if (!this.#advance()) return;
      this.#due += this.#delay();
      if (performance.now() - started > CatchUpBudgetMs) {
        if (now >= this.#due) this.#due = now + this.#delay();
        break;
      }
    }
    this.#schedule();
  }

  #visible() {
    return document.visibilityState !== 'hidden' && this.#onScreen;
  }

  #visibilityChanged() {
    if (!this.#playing) return;
    const now = performance.now();
    if (!this.#visible()) {
      this.#hiddenRemainder ??= Math.max(0, this.#due - now);
      if (this.#frameRequest) cancelAnimationFrame(this.#frameRequest);
      this.#frameRequest = 0;
    } else if (this.#hiddenRemainder !== null) {
      this.#due = now + this.#hiddenRemainder;
      this.#hiddenRemainder = null;
      this.#schedule();
    }
  }

  #updateControls() {
    const c = this.#controls;
    c.play.innerHTML = this.#playing ? '&#10074;&#10074;' : '&#9654;';
    c.play.setAttribute('aria-label', this.#playing ? 'Pause' : 'Play');
    c.seek.value = String(Math.max(0, this.#index));
    c.position.textContent = this.#file ? `${this.#index + 1} / ${this.#file.frames}` : '0 / 0';
  }

  #emit(type, detail) {
    this.dispatchEvent(new CustomEvent(type, { detail }));
  }
}

function describe(file) {
  const { width, height, frames, delay, ring, format, depth, records, chunks } = file;
  return { width, height, frames, delay, ring, format, depth, records, chunks: { ...chunks } };
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status} ${response.statusText}`.trim());
  return response.arrayBuffer();
}

if (!customElements.get('flic-player')) customElements.define('flic-player', FlicPlayerElement);
