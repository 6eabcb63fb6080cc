// Arrows, lines and rulers: drawn along their two points at their x, y offset.
import { memo } from "react";
import { Arrow, Group, Label, Line, Tag, Text } from "react-konva";
import { rulerLabel } from "../../doc/geometry";
import type { LineAnnotation } from "../../doc/types";
import { useAnnotationNode } from "../useAnnotationNode";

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
