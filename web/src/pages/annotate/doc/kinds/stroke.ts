// Free-hand pencil and highlighter strokes, smoothed when finished.
import { smoothPoints, strokeFor } from "../geometry";
import type { StrokeAnnotation, StrokeKind } from "../types";
import { colour, offsetOf, pointsOf, positive } from "./fields";
import { unchanged, type KindRules } from "./kindRules";

const TOOLS: Record<StrokeKind, KindRules<StrokeAnnotation>["tool"]> = {
  pencil: { label: "Pencil", key: "P" },
  highlighter: { label: "Highlighter", key: "H" },
};

/** Corner-cutting passes: the pencil is drawn thin, the highlighter wide. */
const SMOOTHING: Record<StrokeKind, number> = { pencil: 2, highlighter: 1 };

export function strokeKind<T extends StrokeKind>(type: T): KindRules<StrokeAnnotation & { type: T }> {
  return {
    tool: TOOLS[type],
    layer: "vector",
    make: {
      by: "drag",
      freehand: true,
      finish: ({ points }, style, id) =>
        points.length < 4
          ? null
          : { id, type, points: smoothPoints(points, SMOOTHING[type]), color: style.color, strokeWidth: strokeFor(style.strokeWidth, style.sizeScale) },
    },
    restore: (r, id) => {
      const points = pointsOf(r.points, 2);
      const o = offsetOf(r);
      if (!points || !o || !colour(r.color) || !positive(r.strokeWidth)) return null;
      return { id, type, points, color: r.color, strokeWidth: r.strokeWidth, ...o };
    },
    recolour: (a, color) => ({ ...a, color }),
    resize: (a, step, k) => ({ ...a, strokeWidth: strokeFor(step, k) }),
    refill: unchanged,
    node: { rotatable: false, centred: false, scales: "none", frame: "border", keepRatio: true, follows: false },
  };
}
