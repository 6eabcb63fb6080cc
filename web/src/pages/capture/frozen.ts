// The frozen monitor: its RGBA pixels at device resolution, read for the magnifier and the colour under the pointer.
import type { Point } from "./types";

/** The frozen monitor's pixels as the page reads them: a block at a time. */
export interface FrozenPixels {
  width: number;
  height: number;
  /** RGBA of the w × h block whose top-left pixel is (x, y), rows top to bottom; 0 outside the image. */
  block(x: number, y: number, w: number, h: number): Uint8ClampedArray;
}

/** The whole frozen monitor in the page's memory (the bridge's reply), which a canvas can draw. */
export interface FrozenImage extends FrozenPixels {
  /** width × height × 4 bytes, rows top to bottom. */
  data: Uint8ClampedArray;
}

/**
 * Blocks of an image of this size from a reader of blocks that lie inside it: the part of a block that
 * lies outside is left 0, and so is all of it when the reader has nothing (the screen went away).
 */
export function frozenPixels(
  width: number,
  height: number,
  readInside: (x: number, y: number, w: number, h: number) => Uint8ClampedArray | null,
): FrozenPixels {
  return {
    width,
    height,
    block(x, y, w, h) {
      const out = new Uint8ClampedArray(Math.max(0, w) * Math.max(0, h) * 4);
      const left = Math.max(x, 0), top = Math.max(y, 0);
      const right = Math.min(x + w, width), bottom = Math.min(y + h, height);
      if (right <= left || bottom <= top) return out;
      const inside = readInside(left, top, right - left, bottom - top);
      if (inside === null) return out;
      const rowBytes = (right - left) * 4;
      for (let row = top; row < bottom; row++)
        out.set(inside.subarray((row - top) * rowBytes, (row - top + 1) * rowBytes), ((row - y) * w + (left - x)) * 4);
      return out;
    },
  };
}

/** Wraps the reply of get_capture_bitmap; fails unless it holds exactly the monitor's pixels. */
export function frozenImage(bytes: ArrayBuffer, width: number, height: number): FrozenImage {
  const expected = width * height * 4;
  if (bytes.byteLength !== expected) {
    throw new Error(`bitmap has ${bytes.byteLength} bytes, expected ${expected} for ${width}×${height}`);
  }
  const data = new Uint8ClampedArray(bytes);
  const rows = frozenPixels(width, height, (x, y, w, h) => {
    const out = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; row++) out.set(data.subarray(((y + row) * width + x) * 4, ((y + row) * width + x + w) * 4), row * w * 4);
    return out;
  });
  return { ...rows, data };
}

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

/** The device pixel under a CSS point: each coordinate rounded, then clamped to the image. */
export function devicePixelAt(image: FrozenPixels, point: Point, scale: number): Point {
  const clampTo = (v: number, size: number) => Math.min(Math.max(v, 0), Math.max(0, size - 1));
  return { x: clampTo(Math.round(point.x * scale), image.width), y: clampTo(Math.round(point.y * scale), image.height) };
}

export function colorAt(image: FrozenPixels, point: Point, scale: number): Rgb {
  const p = devicePixelAt(image, point, scale);
  const [r = 0, g = 0, b = 0] = image.block(p.x, p.y, 1, 1);
  return { r, g, b };
}

/** Six lower-case hexadecimal digits without "#": what pick_color takes. */
export function hexDigits(color: Rgb): string {
  return [color.r, color.g, color.b].map((c) => c.toString(16).padStart(2, "0")).join("");
}

/** "#" and upper-case digits: what the magnifier shows. */
export function displayHex(color: Rgb): string {
  return "#" + hexDigits(color).toUpperCase();
}
