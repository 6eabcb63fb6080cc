// Blur and pixelate: the box of the loaded image, filtered into a canvas of our own. The filter's
// outcome is checked: when the canvas cannot be made or the filter fails, the box is drawn opaque, so
// the original pixels never show through (on screen, in the clipboard or in a saved image).
import Konva from "konva";
import { memo, useMemo } from "react";
import { Image as KImage } from "react-konva";
import { budgetedRatio, redactionParams } from "../../doc/geometry";
import type { RedactionAnnotation } from "../../doc/types";
import { useEditor } from "../context";
import { useAnnotationNode } from "../useAnnotationNode";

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
    const canvas = buildRedaction(image, a, 1, 1);
    node.setAttrs({ image: canvas ?? undefined, fill: canvas ? undefined : REDACTION_FALLBACK_FILL });
    restore.push(() => node.setAttrs(before));
  }
  return () => restore.forEach((r) => r());
}
