// Rectangles (rotated about their top-left corner) and ellipses (about their centre).
import { memo, type ReactNode } from "react";
import { Ellipse, Rect } from "react-konva";
import type { BoxAnnotation, BoxKind } from "../../doc/types";
import { liveBox } from "../../tools/liveShape";
import { Icon } from "../../ui/icons";
import { useAnnotationNode } from "../useAnnotationNode";
import type { KindView, LiveProps } from "./view";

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

const ICONS: Record<BoxKind, ReactNode> = {
  rect: <Icon><rect x="2.5" y="3.5" width="11" height="9" rx="1" /></Icon>,
  ellipse: <Icon><ellipse cx="8" cy="8" rx="6" ry="4.5" /></Icon>,
};

export function boxView<T extends BoxKind>(type: T): KindView<BoxAnnotation & { type: T }> {
  const Live = ({ live, look: l }: LiveProps) => {
    const b = liveBox(live);
    const look = { stroke: l.color, strokeWidth: l.strokeWidth, fill: l.filled ? l.color : undefined, listening: false };
    return type === "rect" ? (
      <Rect {...look} {...b} cornerRadius={2} />
    ) : (
      <Ellipse {...look} x={b.x + b.width / 2} y={b.y + b.height / 2} radiusX={b.width / 2} radiusY={b.height / 2} />
    );
  };
  return { Node: BoxNode, Live, icon: ICONS[type] };
}
