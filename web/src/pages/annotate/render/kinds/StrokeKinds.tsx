// Free-hand pencil and highlighter strokes.
import { memo } from "react";
import { Line } from "react-konva";
import type { StrokeAnnotation } from "../../doc/types";
import { useAnnotationNode } from "../useAnnotationNode";

export function strokeLook(type: StrokeAnnotation["type"], color: string, s: number) {
  return type === "pencil"
    ? { stroke: color, strokeWidth: s, lineCap: "round" as const, lineJoin: "round" as const }
    : {
        stroke: color,
        strokeWidth: 4 * s,
        lineCap: "butt" as const,
        lineJoin: "round" as const,
        opacity: 0.45,
        globalCompositeOperation: "multiply" as const,
      };
}

export const StrokeNode = memo(function StrokeNode({ a }: { a: StrokeAnnotation }) {
  const node = useAnnotationNode(a);
  return <Line {...node} x={a.x ?? 0} y={a.y ?? 0} points={a.points} {...strokeLook(a.type, a.color, a.strokeWidth)} />;
});
