// Where the floating pieces go: magnifier, size label, option bar and its sheet. CSS pixels.
import type { Point, Rect, Viewport } from "./types";

export const MAGNIFIER_SIZE = 120;
export const MAGNIFIER_OFFSET = 24;
/** The colour badge under the magnifier's circle. */
export const MAGNIFIER_BADGE = 26;

export function magnifierPosition(pointer: Point, viewport: Viewport): Point {
  const block = MAGNIFIER_SIZE + MAGNIFIER_BADGE;
  const x =
    pointer.x + MAGNIFIER_OFFSET + MAGNIFIER_SIZE > viewport.width
      ? pointer.x - MAGNIFIER_OFFSET - MAGNIFIER_SIZE
      : pointer.x + MAGNIFIER_OFFSET;
  const y =
    pointer.y + MAGNIFIER_OFFSET + block > viewport.height ? pointer.y - MAGNIFIER_OFFSET - block : pointer.y + MAGNIFIER_OFFSET;
  return { x, y };
}

export const SIZE_LABEL_ABOVE = 28;
export const SIZE_LABEL_INSIDE = 8;

/** Top-left of the size badge: above the rectangle, or inside it when there is no room above. */
export function sizeLabelPosition(rect: Rect): Point {
  return { x: rect.x, y: rect.y < SIZE_LABEL_ABOVE ? rect.y + SIZE_LABEL_INSIDE : rect.y - SIZE_LABEL_ABOVE };
}

export const PANEL_HEIGHT = 44;
export const PANEL_GAP = 12;
export const PANEL_MARGIN = 8;
/** Half of the widest bar: its centre keeps this far from both edges. */
export const PANEL_HALF_WIDTH = 248;

/** The option bar's centre x and top: below the selection when it fits, else above it. */
export function panelPosition(selection: Rect, viewport: Viewport): { centerX: number; top: number } {
  const below = selection.y + selection.height + PANEL_GAP;
  const top =
    below + PANEL_HEIGHT <= viewport.height - PANEL_MARGIN
      ? below
      : Math.max(PANEL_MARGIN, selection.y - PANEL_GAP - PANEL_HEIGHT);
  const centre = selection.x + selection.width / 2;
  const centerX =
    viewport.width < 2 * PANEL_HALF_WIDTH
      ? viewport.width / 2
      : Math.min(Math.max(centre, PANEL_HALF_WIDTH), viewport.width - PANEL_HALF_WIDTH);
  return { centerX, top };
}

export const SHEET_WIDTH = 320;
export const SHEET_ROOM = 330;

/** The video options sheet opens below the bar unless it would pass the viewport's bottom margin. */
export function sheetOpensAbove(panelTop: number, viewport: Viewport): boolean {
  return panelTop + PANEL_HEIGHT + SHEET_ROOM > viewport.height - PANEL_MARGIN;
}
