// The demo page: drop or pick a file, play it, read its header, step
// through it and save its frames as PNG or the whole animation as GIF.
import { FlicFile } from '../flic-player.js';
import { encodeGif } from './gif.js';

const $ = (selector) => document.querySelector(selector);
const player = $('flic-player');
const chunkNames = { 4: 'COLOR_256', 7: 'DELTA_FLC', 11: 'COLOR_64', 12: 'DELTA_FLI', 13: 'BLACK', 15: 'BYTE_RUN',
  16: 'FLI_COPY', 18: 'PSTAMP', 25: 'DTA_BRUN', 26: 'DTA_COPY', 27: 'DTA_LC' };
let current = null;  // the File on show

function show(file) {
  current = file;
  $('#error').hidden = true;
  $('#header').replaceChildren();
  player.open(file);
}

function describe(info) {
  const chunks = Object.entries(info.chunks).map(([type, count]) => `${chunkNames[type] ?? `type ${type}`} × ${count}`);
  return [
    ['File', current.name],
    ['Size', `${info.width} × ${info.height}`],
    ['Frames', String(info.frames)],
    ['Speed', `${info.delay} ms a frame (${info.delay > 0 ? (1000 / info.delay).toFixed(1) : '–'} fps)`],
    ['Format', info.format],
    ['Pixels', info.depth > 8 ? `${info.depth}-bit colours` : '8-bit palette indices'],
    ['Ring frame', info.ring ? 'yes' : 'no'],
    ['Records', String(info.records)],
    ['Chunks', chunks.join(', ') || 'none'],
  ];
}

player.addEventListener('load', (e) => {
  $('#player').hidden = false;
  $('#header').replaceChildren(...describe(e.detail).flatMap(([term, value]) => {
    const dt = document.createElement('dt');
    const dd = document.createElement('dd');
    dt.textContent = term;
    dd.textContent = value;
    return [dt, dd];
  }));
});
player.addEventListener('frame', (e) => {
  const ring = e.detail.record === player.info?.frames ? ' (ring frame)' : '';
  $('#frame').textContent = `frame ${e.detail.index + 1} of ${player.info?.frames}${ring}`;
});
player.addEventListener('error', (e) => {
  const { reason, record, offset } = e.detail;
  const where = record >= 0 ? ` (frame record ${record}, offset ${offset})` : offset >= 0 ? ` (offset ${offset})` : '';
  $('#error').textContent = `${current?.name ?? player.src}: ${reason}${where}`;
  $('#error').hidden = false;
  $('#player').hidden = true;
});

$('#pick').addEventListener('change', (e) => e.target.files[0] && show(e.target.files[0]));
const drop = $('#drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files[0]) show(e.dataTransfer.files[0]);
});

$('#first').addEventListener('click', () => player.seek(0));
$('#step').addEventListener('click', () => player.step());

function save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const stem = () => current.name.replace(/\.[^.]*$/, '');

$('#png').addEventListener('click', () => {
  const frame = String(player.currentFrame).padStart(5, '0');
  player.canvas.toBlob((blob) => save(blob, `${stem()}-${frame}.png`), 'image/png');
});

// A frame of colours as indices into a palette of its own, exactly, or
// null when it holds more colours than a GIF palette does.
function exactPalette(rgba) {
  const indexOf = new Map();
  const palette = new Uint8Array(256 * 3);
  const pixels = new Uint8Array(rgba.length / 4);
  for (let i = 0; i < pixels.length; ++i) {
    const key = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
    let index = indexOf.get(key);
    if (index === undefined) {
      if (indexOf.size === 256) return null;
      index = indexOf.size;
      indexOf.set(key, index);
      palette.set(rgba.subarray(4 * i, 4 * i + 3), 3 * index);
    }
    pixels[i] = index;
  }
  return { pixels, palette };
}

function indexedFrame(file) {
  if (file.depth === 8) return { pixels: file.pixels().slice(), palette: file.palette().slice() };
  return exactPalette(file.rgba());
}

// Every frame once, from a reader of its own, so the player plays on.
$('#gif').addEventListener('click', async () => {
  const file = await FlicFile.open(current);
  try {
    const frames = [];
    while (file.next() >= 0) {
      const frame = indexedFrame(file);
      if (!frame) {
        $('#error').textContent = `${current.name}: frame ${frames.length + 1} has more than 256 colours, ` +
          'more than a GIF frame holds: save its frames as PNG instead';
        $('#error').hidden = false;
        return;
      }
      frames.push({ ...frame, delayMs: file.frameDelay });
    }
    save(new Blob([encodeGif(file.width, file.height, frames)], { type: 'image/gif' }), `${stem()}.gif`);
  } finally {
    file.close();
  }
});
