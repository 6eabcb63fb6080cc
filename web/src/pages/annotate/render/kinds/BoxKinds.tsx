// Rectangles (rotated about their top-left corner) and ellipses (about their centre).
import { memo } from "react";
import { Ellipse, Rect } from "react-konva";
import type { BoxAnnotation } from "../../doc/types";
import { useAnnotationNode } from "../useAnnotationNode";

export const BoxNode = memo(function BoxNode({ a }: { a: BoxAnnotation }) {
  const node = useAnnotationNode(a);
  const look = {
    stroke: a.color,
    strokeWidth: a.strokeWidth,
    strokeScaleEnabled: false,
    fill: a.fill ?? undefined,
    rotation: a.rotation ?? 0,
  };
  if (a.type === "rect") return <Rect {...node} {...look} x={a.x} y={a.y} width={a.width} height={a.height} cornerRadius={2} />;
  return (
    <Ellipse
      {...node}
      {...look}
      x={a.x + a.width / 2}
      y={a.y + a.height / 2}
      radiusX={a.width / 2}
      radiusY={a.height / 2}
    />
  );
});
