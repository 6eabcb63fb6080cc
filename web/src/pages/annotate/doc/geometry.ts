// Pure rules of the document: sizes, rotation, Shift constraints, smoothing, counters, redaction strength.
import type { Annotation, Rect } from "./types";

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Size factor of an image: 1 up to 1920 pixels on the longer side, 3 from 5760. */
export function sizeScaleFor(width: number, height: number): number {
  const k = Math.max(width, height) / 1920;
  return Number.isFinite(k) ? clamp(k, 1, 3) : 1;
}

export const strokeFor = (step: number, sizeScale: number) => step * sizeScale;
export const fontSizeFor = (step: number, sizeScale: number) => step * 8 * sizeScale;
export const counterRadiusFor = (step: number, sizeScale: number) => (9 + 2 * step) * sizeScale;
export const strengthFor = (step: number) => step / 4;

/** Degrees into (-180, 180], rounded to tenths (a rounded -180 reads 180). */
export function normaliseRotation(deg: number): number {
  if (!Number.isFinite(deg)) return 0;
  let r = ((deg % 360) + 360) % 360;
  if (r > 180) r -= 360;
  r = Math.round(r * 10) / 10;
  if (r <= -180) r += 360;
  return r === 0 ? 0 : r;
}

/** The box of a drag; with Shift a square of the larger side, extending towards the pointer. */
export function constrainBox(x0: number, y0: number, x1: number, y1: number, shift: boolean): Rect {
  let dx = x1 - x0;
  let dy = y1 - y0;
  if (shift) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = dx < 0 ? -side : side;
    dy = dy < 0 ? -side : side;
  }
  return { x: Math.min(x0, x0 + dx), y: Math.min(y0, y0 + dy), width: Math.abs(dx), height: Math.abs(dy) };
}

/** The end point of a line; with Shift at the same distance along the nearest multiple of 45 degrees. */
export function constrainLine(x0: number, y0: number, x1: number, y1: number, shift: boolean): [number, number] {
  if (!shift) return [x1, y1];
  const length = Math.hypot(x1 - x0, y1 - y0);
  const step = Math.PI / 4;
  const angle = Math.round(Math.atan2(y1 - y0, x1 - x0) / step) * step;
  return [x0 + length * Math.cos(angle), y0 + length * Math.sin(angle)];
}

/** A box is tiny when both sides are below 3 image pixels. */
export const isTiny = (box: { width: number; height: number }) => box.width < 3 && box.height < 3;

/** Corner cutting on a flat coordinate list; a list of fewer than 4 points is returned as it is. */
export function smoothPoints(points: readonly number[], passes: number): number[] {
  let current = points.slice();
  for (let pass = 0; pass < passes; pass++) {
    const n = current.length / 2;
    if (n < 4) break;
    const next: number[] = [current[0], current[1]];
    for (let i = 0; i < n - 1; i++) {
      const px = current[2 * i];
      const py = current[2 * i + 1];
      const qx = current[2 * i + 2];
      const qy = current[2 * i + 3];
      next.push(0.75 * px + 0.25 * qx, 0.75 * py + 0.25 * qy, 0.25 * px + 0.75 * qx, 0.25 * py + 0.75 * qy);
    }
    next.push(current[2 * n - 2], current[2 * n - 1]);
    current = next;
  }
  return current;
}

/** The k-th counter in document order gets number k; returns the list and the next number. */
export function renumberCounters(list: readonly Annotation[]): { annotations: Annotation[]; counterNext: number } {
  let k = 0;
  const annotations = list.map((a) => {
    if (a.type !== "counter") return a;
    k += 1;
    return a.n === k ? a : { ...a, n: k };
  });
  return { annotations, counterNext: k + 1 };
}

export function clampPointInto(x: number, y: number, region: Rect): [number, number] {
  return [clamp(x, region.x, region.x + region.width), clamp(y, region.y, region.y + region.height)];
}

export interface RedactionParams {
  /** Pixel ratio the effect is designed for: clamp(1 / zoom, 1, 3). */
  ratio: number;
  blurRadius: number;
  pixelSize: number;
}

/** Blur radius and pixel size, in pixels of a cache rendered at `ratio`, for a box at effective scale z. */
export function redactionParams(width: number, height: number, strength: number | undefined, z: number): RedactionParams {
  const k = strength ?? 1;
  const ratio = clamp(z > 0 ? 1 / z : 1, 1, 3);
  const m = Math.min(width, height);
  return {
    ratio,
    blurRadius: Math.round(clamp(m / 5, 12, 60) * k * ratio),
    pixelSize: Math.max(4, Math.round(clamp(m / 12, 6, 40) * k * ratio)),
  };
}

/** Largest cache, in pixels, a redaction on screen may take; above it the ratio is lowered. */
export const REDACTION_PIXEL_BUDGET = 4096 * 4096;

/** The pixel ratio of a redaction's screen cache: the designed ratio, lowered to fit the budget. */
export function budgetedRatio(width: number, height: number, ratio: number, budget = REDACTION_PIXEL_BUDGET): number {
  const area = Math.max(1, width * height);
  return Math.min(ratio, Math.sqrt(budget / area));
}

export const rulerLabel = (points: readonly number[]) =>
  `${Math.round(Math.hypot(points[2] - points[0], points[3] - points[1]))} px`;

/** Whether a #RRGGBB colour is light (its text field gets a dark background). */
export function isLightColor(color: string): boolean {
  const m = /^#([0-9a-f]{6})$/i.exec(color);
  if (!m) return false;
  const n = parseInt(m[1], 16);
  return 0.299 * ((n >> 16) & 255) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255) > 150;
}

/** A random id; falls back to getRandomValues where randomUUID is missing (an insecure context). */
export function newId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const b = new Uint8Array(16);
  if (c && typeof c.getRandomValues === "function") c.getRandomValues(b);
  else for (let i = 0; i < 16; i++) b[i] = Math.floor(Math.random() * 256);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
