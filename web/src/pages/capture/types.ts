// Shapes shared by the overlay's modules. Every coordinate here is in CSS pixels of this overlay unless its
// name says device.

export const MODES = ["area", "window", "ocr", "gif", "video", "scroll"] as const;
export type Mode = (typeof MODES)[number];

export function isMode(value: unknown): value is Mode {
  return typeof value === "string" && (MODES as readonly string[]).includes(value);
}

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

/** A capturable window converted to this overlay's CSS pixels. */
export interface OverlayWindow extends Rect {
  id: number;
  title: string;
}
