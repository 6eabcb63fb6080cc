// Renders the region of the document at one image pixel per pixel, for every output. A render that
// gives no image (a canvas that could not be allocated or encoded answers "data:,") is an error, so
// nothing empty is ever written over a capture or a file.
import type Konva from "konva";
import { dataUrlPayload } from "../doc/project";
import type { Rect } from "../doc/types";

export type ImageType = "image/png" | "image/jpeg";

export class RenderError extends Error {}

export interface RenderHooks {
  /** Called with the stage set up for output; returns the function that undoes its changes. */
  prepare?(stage: Konva.Stage): () => void;
}

/** The base64 payload of the region rendered as the given type, with the named layers hidden. */
export function renderRegion(
  stage: Konva.Stage,
  region: Rect,
  hiddenLayers: readonly string[],
  type: ImageType,
  quality = 0.92,
  hooks: RenderHooks = {},
): string {
  if (!(region.width >= 1 && region.height >= 1)) throw new RenderError("render failed: empty region");
  const saved = { scale: stage.scale(), position: stage.position(), width: stage.width(), height: stage.height() };
  const layers = hiddenLayers
    .map((name) => stage.findOne("." + name))
    .filter((n): n is Konva.Node => n !== undefined)
    .map((node) => ({ node, visible: node.visible() }));
  const hitAreas = stage.find(".spot-hit").map((node) => ({ node, visible: node.visible() }));
  let undo: (() => void) | undefined;
  let url: string;
  try {
    stage.scale({ x: 1, y: 1 });
    stage.position({ x: -region.x, y: -region.y });
    stage.size({ width: region.width, height: region.height });
    for (const l of [...layers, ...hitAreas]) l.node.visible(false);
    undo = hooks.prepare?.(stage);
    url = stage.toDataURL({ x: 0, y: 0, width: region.width, height: region.height, pixelRatio: 1, mimeType: type, quality });
  } catch (e) {
    throw new RenderError(`render failed: ${e instanceof Error ? e.message : String(e)}`);
  } finally {
    undo?.();
    for (const l of [...layers, ...hitAreas]) l.node.visible(l.visible);
    stage.scale(saved.scale);
    stage.position(saved.position);
    stage.size({ width: saved.width, height: saved.height });
    stage.batchDraw();
  }
  const payload = dataUrlPayload(url, type);
  if (payload === null) throw new RenderError("render failed: the canvas gave no image");
  return payload;
}
