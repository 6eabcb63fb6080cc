// Arrows, lines and rulers: drawn along their two points at their x, y offset.
import { memo, type ReactNode } from "react";
import { Arrow, Group, Label, Line, Tag, Text } from "react-konva";
import { rulerLabel } from "../../doc/geometry";
import type { LineAnnotation, LineKind } from "../../doc/types";
import { liveLine } from "../../tools/liveShape";
import { Icon } from "../../ui/icons";
import { useAnnotationNode } from "../useAnnotationNode";
import type { KindView, LiveProps } from "./view";

export const FONT = "Inter, sans-serif";

interface LineLook {
  type: LineAnnotation["type"];
  points: number[];
  color: string;
  strokeWidth: number;
  dash?: boolean;
}

/** The drawing of a line kind at the origin, shared by finished and live shapes. */
export function LineDrawing({ type, points, color, strokeWidth: s, dash }: LineLook) {
  const dashArray = dash ? [2.6 * s, 1.8 * s] : undefined;
  if (type === "arrow") {
    return (
      <Arrow
        points={points}
        stroke={color}
        fill={color}
        strokeWidth={s}
        lineCap="round"
        pointerLength={8 + 2 * s}
        pointerWidth={8 + 2 * s}
        dash={dashArray}
      />
    );
  }
  if (type === "line") return <Line points={points} stroke={color} strokeWidth={s} lineCap="round" dash={dashArray} />;
  const [x0, y0, x1, y1] = points;
  const length = Math.hypot(x1 - x0, y1 - y0) || 1;
  const nx = -(y1 - y0) / length;
  const ny = (x1 - x0) / length;
  const t = 5 + s;
  const f = Math.max(11, 3.5 * s);
  return (
    <>
      <Line points={points} stroke={color} strokeWidth={s} lineCap="round" />
      <Line points={[x0 - nx * t, y0 - ny * t, x0 + nx * t, y0 + ny * t]} stroke={color} strokeWidth={s} lineCap="round" />
      <Line points={[x1 - nx * t, y1 - ny * t, x1 + nx * t, y1 + ny * t]} stroke={color} strokeWidth={s} lineCap="round" />
      <Label x={(x0 + x1) / 2} y={(y0 + y1) / 2 - (f + 8)}>
        <Tag fill={color} cornerRadius={3} />
        <Text text={rulerLabel(points)} fill="#fff" fontSize={f} fontStyle="600" fontFamily={FONT} padding={3} />
      </Label>
    </>
  );
}

export const LineKindNode = memo(function LineKindNode({ a }: { a: LineAnnotation }) {
  const node = useAnnotationNode(a);
  return (
    <Group {...node} x={a.x ?? 0} y={a.y ?? 0}>
      <LineDrawing {...a} />
    </Group>
  );
});

const ICONS: Record<LineKind, ReactNode> = {
  arrow: <Icon><path d="M3 13L13 3M7 3h6v6" /></Icon>,
  line: <Icon><path d="M3 13L13 3" /></Icon>,
  ruler: <Icon><path d="M2 11L11 2l3 3-9 9zM5 8l1.5 1.5M7 6l1.5 1.5M9 4l1.5 1.5" /></Icon>,
};

export function lineView<T extends LineKind>(type: T): KindView<LineAnnotation & { type: T }> {
  const Live = ({ live, look }: LiveProps) => (
    <Group listening={false}>
      <LineDrawing type={type} points={liveLine(live)} color={look.color} strokeWidth={look.strokeWidth} />
    </Group>
  );
  return { Node: LineKindNode, Live, icon: ICONS[type] };
}
