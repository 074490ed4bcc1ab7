// A small animated GIF writer for palettised frames: every frame keeps its
// own 256-colour table, so the pictures come out exactly as decoded; only
// the timing is rounded to GIF's hundredths of a second.

class ByteWriter {
  constructor() {
    this.bytes = new Uint8Array(1 << 16);
    this.length = 0;
  }

  byte(value) {
    if (this.length === this.bytes.length) {
      const grown = new Uint8Array(this.bytes.length * 2);
      grown.set(this.bytes);
      this.bytes = grown;
    }
    this.bytes[this.length++] = value;
  }

  word(value) {
    this.byte(value & 0xff);
    this.byte(value >> 8);
  }

  all(values) {
    for (const value of values) this.byte(value);
  }

  result() {
    return this.bytes.slice(0, this.length);
  }
}

// The picture's indices as 8-bit GIF LZW, in sub-blocks of at most 255 bytes.
function writeLzw(out, pixels) {
  const minCodeSize = 8;
  const clearCode = 1 << minCodeSize;
  const endCode = clearCode + 1;
  let codeSize = minCodeSize + 1;
  let nextCode = endCode + 1;
  let table = new Map();
  let block = [];
  let bits = 0;
  let bitCount = 0;
  const flushBlock = () => {
    out.byte(block.length);
    out.all(block);
    block = [];
  };
  const emit = (code) => {
    bits |= code << bitCount;
    bitCount += codeSize;
    while (bitCount >= 8) {
      block.push(bits & 0xff);
      if (block.length === 255) flushBlock();
      bits >>>= 8;
      bitCount -= 8;
    }
  };

  out.byte(minCodeSize);
  emit(clearCode);
  let prefix = pixels[0];
  for (let i = 1; i < pixels.length; ++i) {
    const key = (prefix << 8) | pixels[i];
    const known = table.get(key);
    if (known !== undefined) {
      prefix = known;
      continue;
    }
    emit(prefix);
    if (nextCode === 4096) {
      emit(clearCode);
      table = new Map();
      nextCode = endCode + 1;
      codeSize = minCodeSize + 1;
    } else {
      // The decoder widens its codes once the table reaches the current width.
      if (nextCode >= 1 << codeSize) ++codeSize;
      table.set(key, nextCode++);
    }
    prefix = pixels[i];
  }
  emit(prefix);
  emit(endCode);
  if (bitCount > 0) block.push(bits & 0xff);
  if (block.length) flushBlock();
  out.byte(0);
}

// frames: { pixels (width * height indices), palette (256 * 3 bytes), delayMs }.
export function encodeGif(width, height, frames) {
  const out = new ByteWriter();
  out.all([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]);  // GIF89a
  out.word(width);
  out.word(height);
  out.all([0, 0, 0]);  // no global colour table
  // Loop for ever.
  out.all([0x21, 0xff, 11, ...new TextEncoder().encode('NETSCAPE2.0'), 3, 1, 0, 0, 0]);
  for (const { pixels, palette, delayMs } of frames) {
    out.all([0x21, 0xf9, 4, 0x04]);  // graphic control: keep the picture, no transparency
    out.word(Math.min(0xffff, Math.max(0, Math.round(delayMs / 10))));
    out.all([0, 0]);
    out.byte(0x2c);
    out.word(0);
    out.word(0);
    out.word(width);
    out.word(height);
    out.byte(0x87);  // a local colour table of 256 entries
    out.all(palette);
    writeLzw(out, pixels);
  }
  out.byte(0x3b);
  return out.result();
}
