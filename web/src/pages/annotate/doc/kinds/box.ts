// Rectangles (rotated about their top-left corner) and ellipses (about their centre), outlined or filled.
import { isTiny, strokeFor } from "../geometry";
import type { BoxAnnotation, BoxKind } from "../types";
import { boxOf, colour, positive, rotationOf } from "./fields";
import { byDrag, type KindRules } from "./kindRules";

const TOOLS: Record<BoxKind, KindRules<BoxAnnotation>["tool"]> = {
  rect: { label: "Rectangle", key: "R" },
  ellipse: { label: "Ellipse", key: "O" },
};

export function boxKind<T extends BoxKind>(type: T): KindRules<BoxAnnotation & { type: T }> {
  return {
    tool: TOOLS[type],
    layer: "vector",
    make: byDrag(({ box }, style, id) => {
      if (isTiny(box)) return null;
      const strokeWidth = strokeFor(style.strokeWidth, style.sizeScale);
      return { id, type, ...box, color: style.color, strokeWidth, fill: style.filled ? style.color : null };
    }),
    restore: (r, id) => {
      const b = boxOf(r);
      if (!b || !colour(r.color) || !positive(r.strokeWidth)) return null;
      const fill = r.fill === null || r.fill === undefined ? null : colour(r.fill) ? r.fill : undefined;
      if (fill === undefined) return null;
      return { id, type, ...b, color: r.color, strokeWidth: r.strokeWidth, fill, ...rotationOf(r) };
    },
    // A filled box keeps its fill in its outline's colour.
    recolour: (a, color) => ({ ...a, color, fill: a.fill === null ? null : color }),
    resize: (a, step, k) => ({ ...a, strokeWidth: strokeFor(step, k) }),
    refill: (a, filled, color) => ({ ...a, fill: filled ? color : null }),
    node: { rotatable: true, centred: type === "ellipse", scales: "box", frame: "sides", keepRatio: true, follows: false },
  };
}
