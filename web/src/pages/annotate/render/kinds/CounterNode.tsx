// A numbered badge centred on its point.
import { memo } from "react";
import { Circle, Group, Text } from "react-konva";
import type { CounterAnnotation } from "../../doc/types";
import { Icon } from "../../ui/icons";
import { useAnnotationNode } from "../useAnnotationNode";
import type { KindView } from "./view";
import { FONT } from "./LineKinds";

export const DEFAULT_COUNTER_RADIUS = 14;

export const counterNumberSize = (r: number) => Math.round(0.95 * r);

export const CounterNode = memo(function CounterNode({ a }: { a: CounterAnnotation }) {
  const node = useAnnotationNode(a);
  const r = a.radius ?? DEFAULT_COUNTER_RADIUS;
  return (
    <Group {...node} x={a.x} y={a.y}>
      <Circle radius={r} fill={a.color} shadowColor="rgba(0,0,0,0.3)" shadowBlur={0.3 * r} shadowOffset={{ x: 0, y: 1 }} />
      <Text
        x={-r}
        y={-r}
        width={2 * r}
        height={2 * r}
        text={String(a.n)}
        fill="#fff"
        fontFamily={FONT}
        fontStyle="700"
        fontSize={counterNumberSize(r)}
        align="center"
        verticalAlign="middle"
      />
    </Group>
  );
});

export const counterView: KindView<CounterAnnotation> = {
  Node: CounterNode,
  Live: null,
  icon: <Icon><circle cx="8" cy="8" r="6" /><path d="M7 5.5l1.5-1v7" /></Icon>,
};
