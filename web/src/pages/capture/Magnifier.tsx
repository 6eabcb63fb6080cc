import { useLayoutEffect, useRef } from "react";
import { colorAt, devicePixelAt, displayHex } from "./frozen";
import { MAGNIFIER_SIZE, magnifierPosition } from "./placement";
import type { Point, Viewport } from "./types";
import { useController } from "./useOverlay";

/** Device pixels shown across the lens, each enlarged this many times. */
const SPAN = 15;
const ZOOM = MAGNIFIER_SIZE / SPAN;

export function Magnifier({ cursor, scale, viewport }: { cursor: Point; scale: number; viewport: Viewport }) {
  const frozen = useController().frozenImage();
  const lens = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const context = lens.current?.getContext("2d");
    if (!context || frozen === null) return;
    const centre = devicePixelAt(frozen, cursor, scale);
    const half = (SPAN - 1) / 2;
    // Each device pixel a square of its own, read from the frozen pixels (no canvas of the whole screen);
    // beyond the monitor's edge the lens stays black.
    context.fillStyle = "#000";
    context.fillRect(0, 0, MAGNIFIER_SIZE, MAGNIFIER_SIZE);
    const pixels = frozen.block(centre.x - half, centre.y - half, SPAN, SPAN);
    for (let row = 0; row < SPAN; row++) {
      const y = centre.y - half + row;
      if (y < 0 || y >= frozen.height) continue;
      for (let column = 0; column < SPAN; column++) {
        const x = centre.x - half + column;
        if (x < 0 || x >= frozen.width) continue;
        const i = (row * SPAN + column) * 4;
        context.fillStyle = `rgb(${pixels[i]},${pixels[i + 1]},${pixels[i + 2]})`;
        context.fillRect(column * ZOOM, row * ZOOM, ZOOM, ZOOM);
      }
    }
    const middle = MAGNIFIER_SIZE / 2;
    context.fillStyle = "rgba(0,122,255,0.9)";
    context.fillRect(0, middle, MAGNIFIER_SIZE, 1);
    context.fillRect(middle, 0, 1, MAGNIFIER_SIZE);
    context.strokeStyle = "#fff";
    context.lineWidth = 1;
    context.strokeRect(half * ZOOM + 0.5, half * ZOOM + 0.5, ZOOM - 1, ZOOM - 1);
  }, [frozen, cursor, scale]);

  const position = magnifierPosition(cursor, viewport);
  const hex = frozen ? displayHex(colorAt(frozen, cursor, scale)) : "#000000";
  return (
    <div
      data-testid="magnifier"
      className="cap-magnifier"
      style={{ left: position.x, top: position.y, width: MAGNIFIER_SIZE }}
    >
      <canvas
        ref={lens}
        width={MAGNIFIER_SIZE}
        height={MAGNIFIER_SIZE}
        className="cap-magnifier__lens"
        style={{ width: MAGNIFIER_SIZE, height: MAGNIFIER_SIZE }}
      />
      <div className="cap-badge cap-magnifier__caption">
        <span className="cap-magnifier__swatch" style={{ background: hex }} />
        <span data-testid="magnifier-hex">{hex}</span>
        <span className="cap-magnifier__key">C to pick</span>
      </div>
    </div>
  );
}
