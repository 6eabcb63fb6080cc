// Spotlights: one dimming over the region with every spotlight's box cut out, and in the select tool
// invisible hit areas that select, drag and transform them.
import type Konva from "konva";
import { memo, useLayoutEffect, useRef } from "react";
import { Group, Rect } from "react-konva";
import type { Rect as Box, SpotlightAnnotation } from "../../doc/types";
import { liveBox } from "../../tools/liveShape";
import { Icon } from "../../ui/icons";
import { useAnnotationNode } from "../useAnnotationNode";
import type { KindView, LiveProps } from "./view";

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

export const spotlightView: KindView<SpotlightAnnotation> = {
  // Its node is only the hit area: what it shows is the cut-out of SpotlightDim.
  Node: SpotlightHit,
  Live: ({ live, look: { scale } }: LiveProps) => (
    <Rect listening={false} {...liveBox(live)} stroke="#fff" strokeWidth={1.5 / scale} dash={[6 / scale, 4 / scale]} />
  ),
  icon: <Icon><circle cx="8" cy="8" r="3" /><path d="M8 1v2M8 13v2M1 8h2M13 8h2" /></Icon>,
};
