// The pin's pure rules: its opacity range and the top-right corner where a locked pin takes the pointer.
import type { PhysicalPosition, PhysicalSize } from "../../shell";

export const OPACITY_MIN = 20;
export const OPACITY_MAX = 100;

/** A whole percentage within the slider's range; anything unreadable is fully opaque. */
export function clampOpacity(value: number): number {
  if (!Number.isFinite(value)) return OPACITY_MAX;
  return Math.min(OPACITY_MAX, Math.max(OPACITY_MIN, Math.round(value)));
}

/** The unlock corner's side in logical pixels; the window's scale turns it into physical ones. */
export const UNLOCK_CORNER_PX = 44;

/** Side of the unlock corner in physical pixels; a scale of 0 or below counts as 1. */
export function unlockCornerSide(scale: number): number {
  const s = Number.isFinite(scale) && scale > 0 ? scale : 1;
  return Math.round(UNLOCK_CORNER_PX * s);
}

export interface CornerReading {
  cursor: PhysicalPosition;
  /** The window's outer top-left corner. */
  position: PhysicalPosition;
  /** The window's inner size. */
  size: PhysicalSize;
  scale: number;
}

/** Whether the cursor lies in the window's top-right corner square, its bounds included (physical pixels). */
export function inUnlockCorner({ cursor, position, size, scale }: CornerReading): boolean {
  const side = unlockCornerSide(scale);
  const right = position.x + size.width;
  return cursor.x >= right - side && cursor.x <= right && cursor.y >= position.y && cursor.y <= position.y + side;
}
