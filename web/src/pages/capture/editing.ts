// The editable selection of the GIF and video modes: eight handles, moving inside the viewport, resizing
// with a minimum size, and sizes typed in device pixels.
import { containsPoint } from "./geometry";
import type { Point, Rect, Viewport } from "./types";

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";

/** Corners before edge midpoints: on a small rectangle the corner wins. */
export const HANDLES: readonly Handle[] = ["nw", "ne", "se", "sw", "n", "e", "s", "w"];

export const HANDLE_HIT_CSS = 16;
export const MIN_EDIT_SIZE_CSS = 10;
/** Typed sizes below this many device pixels are not applied. */
export const MIN_TYPED_DEVICE = 10;

export function handlePoint(rect: Rect, handle: Handle): Point {
  const x = handle.includes("w") ? rect.x : handle.includes("e") ? rect.x + rect.width : rect.x + rect.width / 2;
  const y = handle.startsWith("n") ? rect.y : handle.startsWith("s") ? rect.y + rect.height : rect.y + rect.height / 2;
  return { x, y };
}

export function handleAt(rect: Rect, point: Point): Handle | null {
  const half = HANDLE_HIT_CSS / 2;
  for (const handle of HANDLES) {
    const p = handlePoint(rect, handle);
    if (Math.abs(point.x - p.x) <= half && Math.abs(point.y - p.y) <= half) return handle;
  }
  return null;
}

export type EditTarget = { kind: "resize"; handle: Handle } | { kind: "move" };

/** What a press at the point does to the selection, or null when it lies outside. */
export function editTargetAt(rect: Rect, point: Point): EditTarget | null {
  const handle = handleAt(rect, point);
  if (handle !== null) return { kind: "resize", handle };
  return containsPoint(rect, point) ? { kind: "move" } : null;
}

export function handleCursor(target: EditTarget | null): string | null {
  if (target === null) return null;
  if (target.kind === "move") return "move";
  switch (target.handle) {
    case "nw":
    case "se":
      return "nwse-resize";
    case "ne":
    case "sw":
      return "nesw-resize";
    case "n":
    case "s":
      return "ns-resize";
    default:
      return "ew-resize";
  }
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

export function moveRect(start: Rect, dx: number, dy: number, viewport: Viewport): Rect {
  return {
    ...start,
    x: clamp(start.x + dx, 0, Math.max(0, viewport.width - start.width)),
    y: clamp(start.y + dy, 0, Math.max(0, viewport.height - start.height)),
  };
}

/** Moves the handle's edges by (dx, dy): each stays in the viewport and opposite edges stay 10 px apart. */
export function resizeRect(start: Rect, handle: Handle, dx: number, dy: number, viewport: Viewport): Rect {
  let left = start.x;
  let top = start.y;
  let right = start.x + start.width;
  let bottom = start.y + start.height;
  if (handle.includes("w")) left = clamp(left + dx, 0, right - MIN_EDIT_SIZE_CSS);
  if (handle.includes("e")) right = clamp(right + dx, left + MIN_EDIT_SIZE_CSS, viewport.width);
  if (handle.startsWith("n")) top = clamp(top + dy, 0, bottom - MIN_EDIT_SIZE_CSS);
  if (handle.startsWith("s")) bottom = clamp(bottom + dy, top + MIN_EDIT_SIZE_CSS, viewport.height);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * The selection with a typed width or height (device pixels), clipped to the viewport; null when the
 * typed value is below the minimum and changes nothing.
 */
export function withTypedSize(
  rect: Rect,
  side: "width" | "height",
  devicePixels: number,
  scale: number,
  viewport: Viewport,
): Rect | null {
  if (!Number.isFinite(devicePixels) || devicePixels < MIN_TYPED_DEVICE) return null;
  const x = Math.max(0, rect.x);
  const y = Math.max(0, rect.y);
  const next = { ...rect, x, y };
  if (side === "width") next.width = Math.max(1, Math.min(devicePixels / scale, viewport.width - x));
  else next.height = Math.max(1, Math.min(devicePixels / scale, viewport.height - y));
  return next;
}
