// Arrows, lines and rulers: two points at an x, y offset, moved by their end-point handles.
import { isTiny, strokeFor } from "../geometry";
import type { LineAnnotation, LineKind } from "../types";
import { colour, offsetOf, pointsOf, positive } from "./fields";
import { byDrag, unchanged, type KindRules } from "./kindRules";

const TOOLS: Record<LineKind, KindRules<LineAnnotation>["tool"]> = {
  arrow: { label: "Arrow", key: "A" },
  line: { label: "Line", key: "L" },
  ruler: { label: "Measure (ruler)", key: "M" },
};

export function lineKind<T extends LineKind>(type: T): KindRules<LineAnnotation & { type: T }> {
  return {
    tool: TOOLS[type],
    layer: "vector",
    make: byDrag(({ line: points }, style, id) => {
      const tiny = isTiny({ width: Math.abs(points[2] - points[0]), height: Math.abs(points[3] - points[1]) });
      return tiny ? null : { id, type, points, color: style.color, strokeWidth: strokeFor(style.strokeWidth, style.sizeScale) };
    }),
    restore: (r, id) => {
      const points = pointsOf(r.points, 2, 2);
      const o = offsetOf(r);
      if (!points || !o || !colour(r.color) || !positive(r.strokeWidth)) return null;
      const a: LineAnnotation & { type: T } = { id, type, points, color: r.color, strokeWidth: r.strokeWidth, ...o };
      // A ruler is never dashed.
      if (type !== "ruler" && r.dash === true) a.dash = true;
      return a;
    },
    recolour: (a, color) => ({ ...a, color }),
    resize: (a, step, k) => ({ ...a, strokeWidth: strokeFor(step, k) }),
    refill: unchanged,
    node: { rotatable: false, centred: false, scales: "none", frame: "endpoints", keepRatio: true, follows: true },
  };
}
