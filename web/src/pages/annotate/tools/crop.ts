// The pending crop: drawn, moved and resized inside the region, always in whole image pixels.
import { clamp } from "../doc/geometry";
import type { Rect } from "../doc/types";

export const CROP_MIN = 8;
export type CropHandle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const CROP_HANDLES: readonly CropHandle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

/** A drawn box as a crop: edges rounded to whole pixels, inside the region, at least 1 pixel each way. */
export function cropFromBox(box: Rect, region: Rect): Rect {
  const rx1 = region.x + region.width;
  const ry1 = region.y + region.height;
  let x0 = clamp(Math.round(box.x), region.x, rx1);
  let y0 = clamp(Math.round(box.y), region.y, ry1);
  let x1 = clamp(Math.round(box.x + box.width), region.x, rx1);
  let y1 = clamp(Math.round(box.y + box.height), region.y, ry1);
  if (x1 - x0 < 1) {
    if (x0 + 1 <= rx1) x1 = x0 + 1;
    else x0 = x1 - 1;
  }
  if (y1 - y0 < 1) {
    if (y0 + 1 <= ry1) y1 = y0 + 1;
    else y0 = y1 - 1;
  }
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** The crop moved by a whole-pixel offset, kept inside the region. */
export function moveCrop(start: Rect, dx: number, dy: number, region: Rect): Rect {
  return {
    ...start,
    x: clamp(Math.round(start.x + dx), region.x, region.x + region.width - start.width),
    y: clamp(Math.round(start.y + dy), region.y, region.y + region.height - start.height),
  };
}

/** The named edges moved to the pointer, inside the region, keeping at least 8 pixels each way. */
export function resizeCrop(start: Rect, handle: CropHandle, px: number, py: number, region: Rect): Rect {
  const minW = Math.min(CROP_MIN, region.width);
  const minH = Math.min(CROP_MIN, region.height);
  let x0 = start.x;
  let y0 = start.y;
  let x1 = start.x + start.width;
  let y1 = start.y + start.height;
  const x = Math.round(clamp(px, region.x, region.x + region.width));
  const y = Math.round(clamp(py, region.y, region.y + region.height));
  if (handle.includes("w")) x0 = Math.min(x, x1 - minW);
  if (handle.includes("e")) x1 = Math.max(x, x0 + minW);
  if (handle.includes("n")) y0 = Math.min(y, y1 - minH);
  if (handle.includes("s")) y1 = Math.max(y, y0 + minH);
  x0 = Math.max(x0, region.x);
  y0 = Math.max(y0, region.y);
  x1 = Math.min(x1, region.x + region.width);
  y1 = Math.min(y1, region.y + region.height);
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** Centre of a handle on the crop's outline. */
export function handlePoint(r: Rect, h: CropHandle): [number, number] {
  const x = h.includes("w") ? r.x : h.includes("e") ? r.x + r.width : r.x + r.width / 2;
  const y = h.includes("n") ? r.y : h.includes("s") ? r.y + r.height : r.y + r.height / 2;
  return [x, y];
}

export const cropLabel = (r: Rect) => `${Math.round(r.width)} × ${Math.round(r.height)}   ·   ↵ apply · Esc cancel`;
