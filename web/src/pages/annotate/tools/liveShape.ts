// The shape being dragged out by a drawing tool, and what finishing it adds to the document.
import { constrainBox, constrainLine, isTiny, newId } from "../doc/geometry";
import { KINDS } from "../doc/kinds";
import type { DrawStyle } from "../doc/kinds/kindRules";
import type { Annotation, Rect, ToolId } from "../doc/types";

/** The tools that drag out a shape: the crop and every kind made by a drag. */
export type DrawingTool = Exclude<ToolId, "select">;

export interface LiveShape {
  tool: DrawingTool;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  points: number[];
  shift: boolean;
}

export const isDrawingTool = (t: ToolId): t is DrawingTool => t === "crop" || (t !== "select" && KINDS[t].make.by === "drag");

export function beginLive(tool: DrawingTool, x: number, y: number, shift: boolean): LiveShape {
  return { tool, x0: x, y0: y, x1: x, y1: y, points: [x, y], shift };
}

const isFreehand = (tool: DrawingTool) => {
  if (tool === "crop") return false;
  const make = KINDS[tool].make;
  return make.by === "drag" && make.freehand;
};

export function moveLive(live: LiveShape, x: number, y: number, shift: boolean): LiveShape {
  return { ...live, x1: x, y1: y, shift, points: isFreehand(live.tool) ? [...live.points, x, y] : live.points };
}

/** The live box after the Shift rule. */
export const liveBox = (l: LiveShape): Rect => constrainBox(l.x0, l.y0, l.x1, l.y1, l.shift);

/** The live line's points after the Shift rule. */
export function liveLine(l: LiveShape): [number, number, number, number] {
  const [x1, y1] = constrainLine(l.x0, l.y0, l.x1, l.y1, l.shift);
  return [l.x0, l.y0, x1, y1];
}

export type Finished = { kind: "add"; annotation: Annotation } | { kind: "crop"; box: Rect } | null;

/** What releasing the button adds: an annotation, a pending crop box, or nothing (a tiny drag). */
export function finishLive(l: LiveShape, style: DrawStyle): Finished {
  if (l.tool === "crop") {
    const box = liveBox(l);
    return isTiny(box) ? null : { kind: "crop", box };
  }
  const make = KINDS[l.tool].make;
  if (make.by !== "drag") return null;
  const annotation = make.finish({ box: liveBox(l), line: liveLine(l), points: l.points }, style, newId());
  return annotation ? { kind: "add", annotation } : null;
}
