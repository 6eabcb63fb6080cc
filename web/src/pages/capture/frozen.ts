// The frozen monitor: its RGBA bytes at device resolution, kept for the colour under the pointer.
import type { Point } from "./types";

export interface FrozenImage {
  width: number;
  height: number;
  /** width × height × 4 bytes, rows top to bottom. */
  data: Uint8ClampedArray;
}

/** Wraps the reply of get_capture_bitmap; fails unless it holds exactly the monitor's pixels. */
export function frozenImage(bytes: ArrayBuffer, width: number, height: number): FrozenImage {
  const expected = width * height * 4;
  if (bytes.byteLength !== expected) {
    throw new Error(`bitmap has ${bytes.byteLength} bytes, expected ${expected} for ${width}×${height}`);
  }
  return { width, height, data: new Uint8ClampedArray(bytes) };
}

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

/** The device pixel under a CSS point: each coordinate rounded, then clamped to the image. */
export function devicePixelAt(image: FrozenImage, point: Point, scale: number): Point {
  const clampTo = (v: number, size: number) => Math.min(Math.max(v, 0), Math.max(0, size - 1));
  return { x: clampTo(Math.round(point.x * scale), image.width), y: clampTo(Math.round(point.y * scale), image.height) };
}

export function colorAt(image: FrozenImage, point: Point, scale: number): Rgb {
  const p = devicePixelAt(image, point, scale);
  const i = (p.y * image.width + p.x) * 4;
  return { r: image.data[i] ?? 0, g: image.data[i + 1] ?? 0, b: image.data[i + 2] ?? 0 };
}

/** Six lower-case hexadecimal digits without "#": what pick_color takes. */
export function hexDigits(color: Rgb): string {
  return [color.r, color.g, color.b].map((c) => c.toString(16).padStart(2, "0")).join("");
}

/** "#" and upper-case digits: what the magnifier shows. */
export function displayHex(color: Rgb): string {
  return "#" + hexDigits(color).toUpperCase();
}
