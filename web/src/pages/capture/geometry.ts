// Rectangles of the selection: from two points under a constraint, clamped to the viewport, and converted
// to the device pixels the native side crops with.
import type { SelectionConstraint } from "./constraint";
import type { Point, Rect, Viewport } from "./types";
import type { DeviceRect } from "../../shared/types";

/** A selection narrower or lower than this many CSS pixels is a click. */
export const CLICK_LIMIT_CSS = 4;

/** The monitor's scale factor, 1 when it is missing, 0 or below. */
export function scaleOf(scaleFactor: number | undefined | null): number {
  return typeof scaleFactor === "number" && Number.isFinite(scaleFactor) && scaleFactor > 0 ? scaleFactor : 1;
}

export function normalizedRect(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

/** At most the viewport's size, then moved inside it. */
export function clampToViewport(rect: Rect, viewport: Viewport): Rect {
  const width = Math.min(rect.width, viewport.width);
  const height = Math.min(rect.height, viewport.height);
  return {
    x: Math.min(Math.max(0, rect.x), viewport.width - width),
    y: Math.min(Math.max(0, rect.y), viewport.height - height),
    width,
    height,
  };
}

/** The factor that shrinks both sides until the rectangle fits, so a locked ratio survives the edge. */
function fitFactor(width: number, height: number, viewport: Viewport): number {
  return Math.min(1, width > 0 ? viewport.width / width : 1, height > 0 ? viewport.height / height : 1);
}

/**
 * The selection between the press point and the pointer. Free: the spanned rectangle, not clamped. Ratio:
 * anchored at the press point, growing towards the pointer along the dominant side. Fixed: the device size
 * centred on the pointer, the press point ignored.
 */
export function rectFromPoints(
  start: Point,
  end: Point,
  constraint: SelectionConstraint,
  viewport: Viewport,
  scale: number,
): Rect {
  switch (constraint.kind) {
    case "free":
      return normalizedRect(start, end);
    case "ratio": {
      const dx = Math.abs(end.x - start.x);
      const dy = Math.abs(end.y - start.y);
      const { rw, rh } = constraint;
      const [fullWidth, fullHeight] = dx * rh >= dy * rw ? [dx, (dx * rh) / rw] : [(dy * rw) / rh, dy];
      const factor = fitFactor(fullWidth, fullHeight, viewport);
      const width = fullWidth * factor;
      const height = fullHeight * factor;
      const x = end.x >= start.x ? start.x : start.x - width;
      const y = end.y >= start.y ? start.y : start.y - height;
      return clampToViewport({ x, y, width, height }, viewport);
    }
    case "fixed": {
      const width = constraint.w / scale;
      const height = constraint.h / scale;
      return clampToViewport({ x: end.x - width / 2, y: end.y - height / 2, width, height }, viewport);
    }
  }
}

export function isClick(rect: Rect): boolean {
  return rect.width < CLICK_LIMIT_CSS || rect.height < CLICK_LIMIT_CSS;
}

/** Each component rounded on its own, so the size label shows exactly what is sent. */
export function toDeviceRect(rect: Rect, scale: number): DeviceRect {
  return {
    x: Math.round(rect.x * scale),
    y: Math.round(rect.y * scale),
    width: Math.round(rect.width * scale),
    height: Math.round(rect.height * scale),
  };
}

/** The part of the rectangle inside the viewport, or null when none is. */
export function intersectViewport(rect: Rect, viewport: Viewport): Rect | null {
  const left = Math.max(0, rect.x);
  const top = Math.max(0, rect.y);
  const right = Math.min(viewport.width, rect.x + rect.width);
  const bottom = Math.min(viewport.height, rect.y + rect.height);
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function containsPoint(rect: Rect, point: Point): boolean {
  return point.x >= rect.x && point.x <= rect.x + rect.width && point.y >= rect.y && point.y <= rect.y + rect.height;
}
