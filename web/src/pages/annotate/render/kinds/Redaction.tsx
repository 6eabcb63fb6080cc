// Blur and pixelate: the box of the loaded image, filtered into a canvas of our own. The filter's
// outcome is checked: when the canvas cannot be made or the filter fails, the box is drawn opaque, so
// the original pixels never show through (on screen, in the clipboard or in a saved image).
import Konva from "konva";
import { memo, useEffect, useMemo, type ReactNode } from "react";
import { Image as KImage, Rect } from "react-konva";
import { budgetedRatio, redactionParams } from "../../doc/geometry";
import { whenRested } from "../../output/ahead";
import type { RedactionAnnotation, RedactionKind } from "../../doc/types";
import { liveBox } from "../../tools/liveShape";
import { Icon } from "../../ui/icons";
import { useEditor } from "../context";
import { useAnnotationNode } from "../useAnnotationNode";
import type { KindView, LiveProps } from "./view";

/** Drawn where a redaction could not be computed. */
export const REDACTION_FALLBACK_FILL = "#808080";

type PixelFilter = (this: unknown, data: ImageData, ratio: number) => void;

export type RedactionSource = CanvasImageSource & { width: number; height: number };

/**
 * The filtered box at a pixel ratio, with the effect sized for `designRatio` (so the blur has the same
 * size in image pixels at every ratio), or null when it could not be computed.
 */
export function buildRedaction(
  image: RedactionSource,
  a: Pick<RedactionAnnotation, "type" | "x" | "y" | "width" | "height" | "strength">,
  scale: number,
  ratio: number,
): HTMLCanvasElement | null {
  const params = redactionParams(a.width, a.height, a.strength, scale);
  const width = Math.max(1, Math.round(a.width * ratio));
  const height = Math.max(1, Math.round(a.height * ratio));
  try {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    if (canvas.width !== width || canvas.height !== height) return null;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(image, a.x, a.y, a.width, a.height, 0, 0, width, height);
    const data = ctx.getImageData(0, 0, width, height);
    if (data.width !== width || data.height !== height) return null;
    // The parameters are in pixels of a cache at the designed ratio; this canvas may be at another.
    const k = ratio / params.ratio;
    if (a.type === "blur") {
      const radius = Math.max(1, Math.round(params.blurRadius * k));
      (Konva.Filters.Blur as unknown as PixelFilter).call({ blurRadius: () => radius }, data, 1);
    } else {
      const size = Math.max(1, Math.round(params.pixelSize * k));
      (Konva.Filters.Pixelate as unknown as PixelFilter).call({ pixelSize: () => size }, data, 1);
    }
    ctx.putImageData(data, 0, 0);
    return canvas;
  } catch {
    return null;
  }
}

type RedactionBox = Pick<RedactionAnnotation, "id" | "type" | "x" | "y" | "width" | "height" | "strength">;

// Every output needs each redaction at one image pixel per pixel, and its filter is the slowest step of a
// large output. That version is made ahead, once the box has rested, and kept per annotation while its
// box and settings are the same: an output then only draws it. Costs the box's pixels once more in memory.
const prepared = new WeakMap<RedactionSource, Map<string, { key: string; canvas: HTMLCanvasElement }>>();
export const outputKey = (a: Omit<RedactionBox, "id">) => `${a.type} ${a.x} ${a.y} ${a.width} ${a.height} ${a.strength ?? 1}`;

function preparedOf(image: RedactionSource) {
  let byId = prepared.get(image);
  if (!byId) prepared.set(image, (byId = new Map()));
  return byId;
}

function keep(image: RedactionSource, a: RedactionBox, canvas: HTMLCanvasElement) {
  preparedOf(image).set(a.id, { key: outputKey(a), canvas });
}

/** The redaction at ratio 1, as every output draws it; null when it cannot be computed. */
export function outputRedaction(image: RedactionSource, a: RedactionBox): HTMLCanvasElement | null {
  const kept = prepared.get(image)?.get(a.id);
  if (kept && kept.key === outputKey(a)) return kept.canvas;
  // A failure is not kept: the next output tries again.
  const canvas = buildRedaction(image, a, 1, 1);
  if (canvas) keep(image, a, canvas);
  return canvas;
}

export const RedactionNode = memo(function RedactionNode({ a, image }: { a: RedactionAnnotation; image: RedactionSource }) {
  const node = useAnnotationNode(a);
  const { scale } = useEditor();
  const designRatio = redactionParams(a.width, a.height, a.strength, scale).ratio;
  const ratio = budgetedRatio(a.width, a.height, designRatio);
  const canvas = useMemo(
    () => buildRedaction(image, a, scale, ratio),
    // Rebuilt only when its inputs change, never on a plain redraw.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [image, a.type, a.x, a.y, a.width, a.height, a.strength, designRatio, ratio],
  );
  const key = outputKey(a);
  useEffect(() => {
    // The screen version at ratio 1 with the effect designed for ratio 1 is the output version itself.
    if (canvas && ratio === 1 && designRatio === 1) {
      keep(image, a, canvas);
      return;
    }
    if (prepared.get(image)?.get(a.id)?.key === key) return;
    return whenRested(() => void outputRedaction(image, a));
    // The key stands for the box and its settings.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [image, a.id, key, canvas, ratio, designRatio]);
  useEffect(() => () => void prepared.get(image)?.delete(a.id), [image, a.id]);
  return (
    <KImage
      {...node}
      name="redaction"
      x={a.x}
      y={a.y}
      width={a.width}
      height={a.height}
      image={canvas ?? undefined}
      fill={canvas ? undefined : REDACTION_FALLBACK_FILL}
    />
  );
});

/**
 * Puts every redaction node of the stage at ratio 1 for an output; returns the function that puts the
 * screen versions back.
 */
export function redactionsForOutput(stage: Konva.Stage, list: readonly RedactionAnnotation[], image: RedactionSource): () => void {
  const restore: Array<() => void> = [];
  for (const a of list) {
    const node = stage.findOne((n: Konva.Node) => n.id() === a.id) as Konva.Image | undefined;
    if (!node) continue;
    const before = { image: node.image(), fill: node.fill() };
    const canvas = outputRedaction(image, a);
    node.setAttrs({ image: canvas ?? undefined, fill: canvas ? undefined : REDACTION_FALLBACK_FILL });
    restore.push(() => node.setAttrs(before));
  }
  return () => restore.forEach((r) => r());
}

const ICONS: Record<RedactionKind, ReactNode> = {
  blur: <Icon><circle cx="8" cy="8" r="5.5" strokeDasharray="2 2" /></Icon>,
  pixelate: <Icon><path d="M2 2h4v4H2zM10 2h4v4h-4zM6 6h4v4H6zM2 10h4v4H2zM10 10h4v4h-4z" /></Icon>,
};

/** A grey dashed box while it is dragged out: the filter runs once it is finished. */
function RedactionLive({ live, look: { scale } }: LiveProps) {
  return (
    <Rect
      listening={false}
      {...liveBox(live)}
      fill="rgba(120,120,128,0.35)"
      stroke="#fff"
      strokeWidth={1 / scale}
      dash={[4 / scale, 3 / scale]}
    />
  );
}

export const redactionView = <T extends RedactionKind>(type: T): KindView<RedactionAnnotation & { type: T }> => ({
  Node: RedactionNode,
  Live: RedactionLive,
  icon: ICONS[type],
});
