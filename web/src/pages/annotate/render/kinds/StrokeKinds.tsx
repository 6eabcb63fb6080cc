// Free-hand pencil and highlighter strokes.
import { memo, type ReactNode } from "react";
import { Line } from "react-konva";
import type { StrokeAnnotation, StrokeKind } from "../../doc/types";
import { Icon } from "../../ui/icons";
import { useAnnotationNode } from "../useAnnotationNode";
import type { KindView, LiveProps } from "./view";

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

const ICONS: Record<StrokeKind, ReactNode> = {
  pencil: <Icon><path d="M2 14l1-4 8-8 3 3-8 8zM9.5 3.5l3 3" /></Icon>,
  highlighter: <Icon><path d="M3 13h4M5 11l-1-3 6-6 3 3-6 6z" /></Icon>,
};

export function strokeView<T extends StrokeKind>(type: T): KindView<StrokeAnnotation & { type: T }> {
  const Live = ({ live, look }: LiveProps) => <Line listening={false} points={live.points} {...strokeLook(type, look.color, look.strokeWidth)} />;
  return { Node: StrokeNode, Live, icon: ICONS[type] };
}
