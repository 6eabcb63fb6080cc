// Spotlights: one dimming over the region with every spotlight's box cut out, and in the select tool
// invisible hit areas that select, drag and transform them.
import type Konva from "konva";
import { memo, useLayoutEffect, useRef } from "react";
import { Group, Rect } from "react-konva";
import type { Rect as Box, SpotlightAnnotation } from "../../doc/types";
import { useAnnotationNode } from "../useAnnotationNode";

export function SpotlightDim({ spots, region }: { spots: SpotlightAnnotation[]; region: Box }) {
  const group = useRef<Konva.Group>(null);
  const key = JSON.stringify([region, spots.map((s) => [s.x, s.y, s.width, s.height, s.rotation ?? 0])]);
  useLayoutEffect(() => {
    const g = group.current;
    if (!g) return;
    g.clearCache();
    g.cache({ pixelRatio: 1, x: region.x, y: region.y, width: region.width, height: region.height });
    g.getLayer()?.batchDraw();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return (
    <Group ref={group} listening={false} name="spotlight-dim">
      <Rect x={region.x} y={region.y} width={region.width} height={region.height} fill="rgba(0,0,0,0.55)" />
      {spots.map((s) => (
        <Rect
          key={s.id}
          x={s.x}
          y={s.y}
          width={s.width}
          height={s.height}
          rotation={s.rotation ?? 0}
          fill="#000"
          globalCompositeOperation="destination-out"
        />
      ))}
    </Group>
  );
}

export const SpotlightHit = memo(function SpotlightHit({ a }: { a: SpotlightAnnotation }) {
  const node = useAnnotationNode(a);
  return (
    <Rect
      {...node}
      name="spot-hit"
      x={a.x}
      y={a.y}
      width={a.width}
      height={a.height}
      rotation={a.rotation ?? 0}
      fill="rgba(0,0,0,0.001)"
    />
  );
});
