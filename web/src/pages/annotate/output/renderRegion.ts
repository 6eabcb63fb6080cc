// Renders the region of the document at one image pixel per pixel, for every output. A render that
// gives no image (a canvas that could not be allocated or encoded answers "data:,") is an error, so
// nothing empty is ever written over a capture or a file.
//
// The base image and its redactions are drawn into one canvas of the region's size; that canvas alone is
// the project's base image. The vector layer is then drawn over it. A layer whose nodes blend (the
// highlighter's "multiply", the spotlights' cut-outs) gets a canvas of its own first, so the blending acts
// within the layer as on screen; any other is drawn straight onto the base. A large canvas is costly to
// allocate and to encode, so an output allocates one canvas where it can, at most two, and a Done whose
// vector layer draws nothing encodes once.
import type Konva from "konva";
import { SceneCanvas } from "konva/lib/Canvas";
import { Util } from "konva/lib/Util";
import { dataUrlPayload } from "../doc/project";
import type { Rect } from "../doc/types";

export type ImageType = "image/png" | "image/jpeg";

export class RenderError extends Error {}

export interface RenderHooks {
  /** Called with the stage set up for output; returns the function that undoes its changes. */
  prepare?(stage: Konva.Stage): () => void;
}

export interface RenderRequest {
  /** The edited image (everything but the interface layer) in this type, when given. */
  edited?: { type: ImageType; quality?: number };
  /** The base image as PNG: the loaded image with its redactions, nothing else. */
  base?: boolean;
  /** The base image of this region as PNG, encoded earlier: the edited PNG when nothing is drawn over it. */
  knownBase?: string;
}

export interface RenderedRegion {
  edited?: string;
  base?: string;
}

// The canvas an output draws the base image into, made ahead for the current region: allocating a 4K
// canvas costs about half of encoding it. One is kept, reused by every output of that size.
let spare: SceneCanvas | null = null;

/** Makes the output canvas for a region of this size ahead of an output (in idle time). */
export function prepareOutputCanvas(width: number, height: number): void {
  if (spare && spare.width === width && spare.height === height) return;
  releaseOutputCanvas();
  if (!(width >= 1 && height >= 1)) return;
  const c = new SceneCanvas({ width, height, pixelRatio: 1 });
  if (c._canvas.width === width && c._canvas.height === height) spare = c;
  else Util.releaseCanvas(c._canvas);
}

export function releaseOutputCanvas(): void {
  if (spare) Util.releaseCanvas(spare._canvas);
  spare = null;
}

function encode(canvas: HTMLCanvasElement, type: ImageType, quality: number | undefined): string {
  const payload = dataUrlPayload(canvas.toDataURL(type, quality ?? 0.92), type);
  if (payload === null) throw new RenderError("render failed: the canvas gave no image");
  return payload;
}

function drawLayer(stage: Konva.Stage, name: string, target: SceneCanvas): void {
  const layer = stage.findOne("." + name) as Konva.Layer | undefined;
  if (!layer || !layer.visible()) return;
  const clear = layer.clearBeforeDraw();
  layer.clearBeforeDraw(false);
  try {
    layer.drawScene(target);
  } finally {
    layer.clearBeforeDraw(clear);
  }
}

/** Whether a node of the layer is drawn with another composite operation than plain painting over. */
function blendsWithin(layer: Konva.Layer): boolean {
  return layer.find((n: Konva.Node) => (n as Konva.Shape).globalCompositeOperation() !== "source-over").length > 0;
}

/** The requested images of the region, as base64 payloads. */
export function renderRegion(stage: Konva.Stage, region: Rect, request: RenderRequest, hooks: RenderHooks = {}): RenderedRegion {
  if (!(region.width >= 1 && region.height >= 1)) throw new RenderError("render failed: empty region");
  const saved = { scale: stage.scale(), position: stage.position() };
  const hitAreas = stage.find(".spot-hit").map((node) => ({ node, visible: node.visible() }));
  const canvases: SceneCanvas[] = [];
  const made = () => {
    if (spare && canvases.length === 0 && spare.width === region.width && spare.height === region.height) {
      // It holds the previous output.
      const ctx = spare.getContext()._context;
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, region.width, region.height);
      ctx.restore();
      canvases.push(spare);
      return spare;
    }
    const c = new SceneCanvas({ width: region.width, height: region.height, pixelRatio: 1 });
    canvases.push(c);
    if (c._canvas.width !== region.width || c._canvas.height !== region.height) {
      throw new RenderError("render failed: no canvas of the region's size");
    }
    return c;
  };
  let undo: (() => void) | undefined;
  const out: RenderedRegion = {};
  try {
    stage.scale({ x: 1, y: 1 });
    stage.position({ x: -region.x, y: -region.y });
    for (const h of hitAreas) h.node.visible(false);
    undo = hooks.prepare?.(stage);
    const layer = stage.findOne(".layer-vector") as Konva.Layer | undefined;
    const drawn = layer?.visible() ? layer.getChildren((n) => n.visible()) : [];
    const plain = drawn.length === 0 && request.edited?.type === "image/png";
    if (plain && !request.base && request.knownBase !== undefined) {
      // Nothing is drawn over a base image already encoded: nothing to draw or encode.
      out.edited = request.knownBase;
      return out;
    }
    const base = made();
    drawLayer(stage, "layer-base", base);
    drawLayer(stage, "layer-redact", base);
    if (request.base) out.base = encode(base._canvas, "image/png", undefined);
    if (request.edited) {
      if (plain && out.base !== undefined) {
        // Nothing is drawn over the base image: the edited image is the same picture.
        out.edited = out.base;
      } else {
        if (layer && drawn.length > 0 && blendsWithin(layer)) {
          const vector = made();
          drawLayer(stage, "layer-vector", vector);
          base.getContext()._context.drawImage(vector._canvas, 0, 0);
        } else {
          drawLayer(stage, "layer-vector", base);
        }
        out.edited = encode(base._canvas, request.edited.type, request.edited.quality);
      }
    }
  } catch (e) {
    if (e instanceof RenderError) throw e;
    throw new RenderError(`render failed: ${e instanceof Error ? e.message : String(e)}`);
  } finally {
    for (const c of canvases) if (c !== spare) Util.releaseCanvas(c._canvas);
    undo?.();
    for (const h of hitAreas) h.node.visible(h.visible);
    stage.scale(saved.scale);
    stage.position(saved.position);
    stage.batchDraw();
  }
  return out;
}
