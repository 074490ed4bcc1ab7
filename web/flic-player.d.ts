// Types of flic-player.js: the <flic-player> element and the codec beneath it.

/** Why a file was refused: what was wrong, in which frame record (-1: none) and at which offset (-1: none). */
export interface FlicRefusal {
  reason: string;
  record: number;
  offset: number;
}

/** The header of an open file, as the load event gives it. */
export interface FlicInfo {
  width: number;
  height: number;
  /** The header's frame count, the ring frame not included. */
  frames: number;
  /** Milliseconds per frame (an FLI's 1/70 s converted). */
  delay: number;
  /** Whether the file holds a ring frame after its frames. */
  ring: boolean;
  format: 'FLI' | 'FLC';
  /** Bits per pixel: 8 for palette indices; 15, 16 or 24 for pixels that are colours. */
  depth: 8 | 15 | 16 | 24;
  /** Frame records read, the ring frame included. */
  records: number;
  /** Chunk type (decimal) to the number of chunks of that type over all records. */
  chunks: Record<string, number>;
}

export interface FlicFrameDetail {
  /** The picture: 0 to frames - 1; the ring frame shows picture 0 again. */
  index: number;
  /** The frame record that made it: frames for the ring frame. */
  record: number;
}

export interface FlicErrorDetail extends FlicRefusal {
  src: string;
}

export class FlicError extends Error implements FlicRefusal {
  constructor(refusal: Partial<FlicRefusal> & { reason: string });
  reason: string;
  record: number;
  offset: number;
}

/** One file open in the codec; views stay valid until the next call that moves it. */
export class FlicFile {
  /** Rejects with a FlicError when the file is refused. */
  static open(data: ArrayBuffer | Uint8Array | Blob): Promise<FlicFile>;
  readonly width: number;
  readonly height: number;
  readonly frames: number;
  readonly delay: number;
  readonly ring: boolean;
  readonly format: 'FLI' | 'FLC';
  readonly depth: 8 | 15 | 16 | 24;
  readonly records: number;
  readonly chunks: Record<string, number>;
  /** reason is '' when nothing was refused. */
  refusal(): FlicRefusal;
  /** The next picture's index, or -1 at the end or on a refusal. */
  next(): number;
  /** Picture index, or -1 when out of range or refused before it. */
  seek(index: number): number;
  rewind(): void;
  loop(on: boolean): void;
  /** Of the last frame given. */
  readonly record: number;
  readonly frameDelay: number;
  /** width * height * 4 bytes, alpha 255. */
  rgba(): Uint8Array | null;
  /** width * height palette indices; at depth 15 or 16, 2 bytes a pixel (RGB555 or RGB565
   *  little-endian), at 24, 3 (blue, green, red). */
  pixels(): Uint8Array | null;
  /** 256 entries of red, green, blue; all black at depths above 8. */
  palette(): Uint8Array | null;
  close(): void;
}

export interface FlicPlayerEventMap {
  load: CustomEvent<FlicInfo>;
  frame: CustomEvent<FlicFrameDetail>;
  loop: CustomEvent<FlicFrameDetail>;
  ended: CustomEvent<FlicFrameDetail>;
  error: CustomEvent<FlicErrorDetail>;
}

export class FlicPlayerElement extends HTMLElement {
  src: string;
  loop: boolean;
  autoplay: boolean;
  controls: boolean;
  /** Milliseconds per frame in place of the file's own; null: the file's. */
  speed: number | null;
  readonly canvas: HTMLCanvasElement;
  /** The picture on show, -1 before the first. */
  readonly currentFrame: number;
  readonly currentRecord: number;
  readonly playing: boolean;
  readonly ended: boolean;
  readonly info: FlicInfo | null;
  /** Plays bytes at hand (a dropped file) as src would. */
  open(data: ArrayBuffer | Uint8Array | Blob): Promise<void>;
  play(): void;
  pause(): void;
  /** Pauses and shows the next frame (through the ring frame when looping). */
  step(): void;
  /** Pauses on picture index; false when there is none. */
  seek(index: number): boolean;
  addEventListener<K extends keyof FlicPlayerEventMap>(type: K,
    listener: (this: FlicPlayerElement, event: FlicPlayerEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject,
    options?: boolean | AddEventListenerOptions): void;
}

declare global {
  interface HTMLElementTagNameMap {
    'flic-player': FlicPlayerElement;
  }
}
