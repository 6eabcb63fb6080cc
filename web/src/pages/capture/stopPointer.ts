import type { PointerEvent } from "react";

/** Spread on the toolbar and panels: their pointer events never reach the overlay below. */
export const stopPointer = {
  onPointerDown: (event: PointerEvent) => event.stopPropagation(),
  onPointerUp: (event: PointerEvent) => event.stopPropagation(),
  onPointerMove: (event: PointerEvent) => event.stopPropagation(),
};
